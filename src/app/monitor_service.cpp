#include "app/monitor_service.h"

#include <cstdlib>
#include <optional>
#include <system_error>

#include "app/user_folder.h"

namespace mlink {

std::filesystem::path defaultHistoryPath(const std::filesystem::path& otherwise) {
  const std::optional<std::filesystem::path> folder =
      userDataFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  return (folder ? *folder : otherwise) / kHistoryFileName;
}

MonitorService::MonitorService(BusSession& session, MonitorOptions options, Sinks sinks)
    : session_(session),
      sinks_(std::move(sinks)),
      monitor_(session.bus(), session.deviceTable(), session.StateTexts(), session.clock(),
               session.log(), options) {
  monitor_.onSample([this](const Sample& s) {
    if (history_.isOpen()) history_.add(s);
    if (sinks_.sample) sinks_.sample(s);
  });
  monitor_.onEvent([this](const MonitorEvent& e) {
    if (history_.isOpen()) history_.add(e);
    if (sinks_.event) sinks_.event(e);
  });
}

MonitorService::~MonitorService() {
  // The last owner may let go after the session and its log are gone (the
  // window's end), so the end of a run goes only into the history's file.
  if (monitor_.enabled() && history_.isOpen()) {
    history_.add(
        MonitorEvent{session_.clock().wallMs(), {}, EventKind::MonitorStopped, "monitor stopped"});
  }
  history_.close();
}

bool MonitorService::openHistory(const std::filesystem::path& path, HistoryOptions options,
                                 bool makeFolder) {
  if (makeFolder && path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
  }
  return history_.open(path, true, options, session_.clock().wallMs());
}

void MonitorService::setEnabled(bool on) {
  monitor_.setEnabled(on);
  if (!on && history_.isOpen()) report(history_.flush());
}

void MonitorService::followLink() {
  monitor_.linkChanged(session_.linkState().phase != LinkPhase::Lost);
}

void MonitorService::idleTick() {
  if (monitor_.enabled()) monitor_.idleTick();
  if (history_.isOpen()) report(history_.flushIfDue(session_.clock().nowMs()));
}

void MonitorService::publish() {
  if (monitor_.revision() == shownRevision_) return;
  shownRevision_ = monitor_.revision();
  if (sinks_.snapshot) sinks_.snapshot(snapshot());
}

MonitorSnapshot MonitorService::snapshot() const {
  return {monitor_.devices(), monitor_.alarmActive(), monitor_.enabled(), monitor_.linkUp(),
          monitor_.roundsDone()};
}

bool MonitorService::closeHistory() {
  if (!history_.isOpen()) return true;
  const bool closed = history_.close();
  if (closed) report(true);  // what waited is in the file now: said, if the failure was
  if (!closed) {
    storeFailure_ = history_.error();
  } else if (history_.dropped() > 0) {
    storeFailure_ = "history " + history_.path().string() + ": " +
                    std::to_string(history_.dropped()) +
                    " records were lost while the file could not take them";
  }
  return closed;
}

void MonitorService::report(bool ok) {
  // Each kind of failure (a full disk) is said once in a run, whatever the
  // number of records that wait and however often a nearly full disk takes
  // a small batch in between: it would otherwise be said at every batch.
  // That it is over is said once after it was said.
  if (!ok) {
    failing_ = true;
    storeFailure_ = history_.error();
    if (!saidKinds_.insert(history_.failureKind()).second) return;
    failureSaid_ = true;
    if (sinks_.storeFailure) sinks_.storeFailure(storeFailure_);
    return;
  }
  if (!failing_ || history_.waiting() > 0) return;
  failing_ = false;
  storeFailure_.clear();
  if (!failureSaid_) return;
  failureSaid_ = false;
  std::string text = "history " + history_.path().string() + ": writing again; ";
  text += history_.dropped() == 0
              ? "every record that waited is in the file"
              : std::to_string(history_.dropped()) + " records gave way while it could not";
  if (sinks_.storeFailure) sinks_.storeFailure(text);
}

}  // namespace mlink
