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
  // Once per kind of failure (a full disk), whatever the number of records
  // that wait: it would otherwise be said at every batch. Said again only
  // once it was over, and that it is over is said too.
  if (!ok) {
    if (failing_ && history_.failureKind() == failureKind_) return;
    failing_ = true;
    failureKind_ = history_.failureKind();
    storeFailure_ = history_.error();
    if (sinks_.storeFailure) sinks_.storeFailure(storeFailure_);
    return;
  }
  if (!failing_) return;
  failing_ = false;
  failureKind_.clear();
  storeFailure_.clear();
  std::string text = "history " + history_.path().string() + ": writing again; ";
  text += history_.dropped() == 0
              ? "every record that waited is in the file"
              : std::to_string(history_.dropped()) + " records gave way while it could not";
  if (sinks_.storeFailure) sinks_.storeFailure(text);
}

}  // namespace mlink
