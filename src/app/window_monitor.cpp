/*
 * Runs a MonitorService for the window and narrows what it reports. During a tick the service's
 * sample callback gathers the plotted device's samples in fresh_, and publish hands them on as one
 * batch after the snapshot. The history is opened at the first switching on, and plot reads from
 * it.
 */
#include "app/window_monitor.h"

namespace mlink {

WindowMonitor::WindowMonitor(BusSession& session, std::filesystem::path historyPath, Sinks sinks)
    : session_(session),
      historyPath_(std::move(historyPath)),
      sinks_(std::move(sinks)),
      service_(
          session, {},
          {.sample =
               [this](const Sample& s) {
                 if (s.device == plotted_) fresh_.push_back(s);
               },
           .event = {},
           .storeFailure =
               [this](const std::string& failure) { session_.log().append("Monitor: " + failure); },
           .snapshot =
               [this](const MonitorSnapshot& s) {
                 if (sinks_.snapshot) sinks_.snapshot(s);
               }}) {}

std::string WindowMonitor::setEnabled(bool on) {
  if (on && !historyTried_) {
    // Set before the attempt, so a failed open is not tried again; later calls return the same
    // note.
    historyTried_ = true;
    if (service_.openHistory(historyPath_, {}, true)) {
      historyNote_ = "History: " + historyPath_.string();
    } else {
      historyNote_ = "No history is kept: " + service_.history().error();
      session_.log().append("Monitor: " + service_.history().error());
    }
  }
  service_.setEnabled(on);
  publish();
  return historyNote_;
}

std::vector<Sample> WindowMonitor::plot(const std::string& device, std::int64_t spanMs) {
  plotted_ = device;
  // What waited here is dropped because the flush and query below bring it from the history; kept,
  // it would reach the window twice.
  fresh_.clear();
  HistoryStore& history = service_.history();
  if (!history.isOpen()) return {};
  history.flush();
  HistoryQuery query;
  query.device = device;
  query.sinceMs = session_.clock().wallMs() - spanMs;
  return history.samples(query);
}

void WindowMonitor::idleTick() {
  // The link's state comes first, so the monitor's next exchange already goes by it.
  service_.followLink();
  service_.idleTick();
  publish();
}

void WindowMonitor::publish() {
  service_.publish();
  if (!fresh_.empty() && sinks_.samples) {
    sinks_.samples(fresh_, session_.clock().wallMs());
    fresh_.clear();
  }
}

}  // namespace mlink
