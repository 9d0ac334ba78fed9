#include "app/window_monitor.h"

#include <chrono>
#include <cstdlib>

#include "app/user_folder.h"

namespace mlink {
namespace {

std::int64_t wallNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::filesystem::path windowHistoryPath(const std::filesystem::path& workdir) {
  const std::optional<std::filesystem::path> folder =
      userDataFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (!folder) return workdir / "history.sqlite";
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  return *folder / "history.sqlite";
}

WindowMonitor::WindowMonitor(BusSession& session, std::filesystem::path historyPath, Sinks sinks)
    : session_(session),
      historyPath_(std::move(historyPath)),
      sinks_(std::move(sinks)),
      monitor_(session.bus(), session.deviceTable(), session.StateTexts(), session.clock(),
               session.log()) {
  monitor_.onSample([this](const Sample& s) {
    if (history_.isOpen()) history_.add(s);
    if (s.device == plotted_) fresh_.push_back(s);
  });
  monitor_.onEvent([this](const MonitorEvent& e) {
    if (history_.isOpen()) history_.add(e);
  });
}

WindowMonitor::~WindowMonitor() {
  // The last owner may let go after the session and its log are gone (the
  // window's end), so the end of a run goes only into the history's file.
  if (monitor_.enabled() && history_.isOpen()) {
    history_.add(MonitorEvent{wallNowMs(), {}, EventKind::MonitorStopped, "monitor stopped"});
  }
  history_.close();
}

std::string WindowMonitor::setEnabled(bool on) {
  if (on && !historyTried_) {
    historyTried_ = true;
    if (history_.open(historyPath_, true, {}, wallNowMs())) {
      historyNote_ = "History: " + historyPath_.string();
    } else {
      historyNote_ = "No history is kept: " + history_.error();
      session_.log().append("Monitor: " + history_.error());
    }
  }
  monitor_.setEnabled(on);
  if (!on) history_.flush();
  publish();
  return historyNote_;
}

std::vector<Sample> WindowMonitor::plot(const std::string& device, std::int64_t spanMs) {
  plotted_ = device;
  fresh_.clear();
  if (!history_.isOpen()) return {};
  history_.flush();
  HistoryQuery query;
  query.device = device;
  query.sinceMs = wallNowMs() - spanMs;
  return history_.samples(query);
}

void WindowMonitor::idleTick() {
  monitor_.linkChanged(session_.linkState().phase != LinkPhase::Lost);
  if (monitor_.enabled()) monitor_.idleTick();
  if (history_.isOpen() && !history_.flushIfDue(session_.clock().nowMs()) &&
      history_.error() != storeFailure_) {
    // Once per kind of failure: a full disk would otherwise fill the log.
    storeFailure_ = history_.error();
    session_.log().append("Monitor: " + storeFailure_);
  }
  publish();
}

void WindowMonitor::publish() {
  if (monitor_.revision() != shownRevision_) {
    shownRevision_ = monitor_.revision();
    if (sinks_.snapshot) {
      sinks_.snapshot(
          {monitor_.devices(), monitor_.alarmActive(), monitor_.enabled(), monitor_.linkUp()});
    }
  }
  if (!fresh_.empty() && sinks_.samples) {
    sinks_.samples(fresh_, wallNowMs());
    fresh_.clear();
  }
}

}  // namespace mlink
