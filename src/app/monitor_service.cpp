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
  report(closed);
  return closed;
}

void MonitorService::report(bool ok) {
  // Once per kind of failure: a full disk would otherwise fill the log.
  if (ok || history_.error() == storeFailure_) return;
  storeFailure_ = history_.error();
  if (sinks_.storeFailure) sinks_.storeFailure(storeFailure_);
}

}  // namespace mlink
