#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "monitor/history_store.h"
#include "monitor/installation_monitor.h"
#include "session/bus_session.h"

namespace mlink {

inline constexpr const char* kHistoryFileName = "history.sqlite";

// history.sqlite in the user's data folder, or in `otherwise` when the user
// has none. Nothing is made.
std::filesystem::path defaultHistoryPath(const std::filesystem::path& otherwise);

// What a view of the monitor shows: the window's Installation view, the
// metrics of `mlink monitor`.
struct MonitorSnapshot {
  std::vector<DeviceHealth> devices;
  bool alarm = false;
  bool enabled = false;
  // Whether the monitor counts the link as up: while it is lost, what the
  // devices said is unknown.
  bool linkUp = true;
  std::uint64_t rounds = 0;
};

// The installation monitor on a bus session with its history, as the window
// and `mlink monitor` both run it: every sample and event goes into the
// history (when one is open) and on to the owner's sinks, the history writes
// in batches on the idle ticks, a failure of the history is said once per
// kind of failure, and a snapshot is handed on whenever what it shows
// changed. Made and used on the thread that owns the session.
class MonitorService {
 public:
  struct Sinks {
    std::function<void(const Sample&)> sample;
    std::function<void(const MonitorEvent&)> event;
    // A sentence naming the history and why it failed.
    std::function<void(const std::string&)> storeFailure;
    std::function<void(const MonitorSnapshot&)> snapshot;
  };

  MonitorService(BusSession& session, MonitorOptions options, Sinks sinks);
  // Writes "monitor stopped" into the history of a monitor still running and
  // closes it; touches neither the session nor its log, which may have ended.
  ~MonitorService();
  MonitorService(const MonitorService&) = delete;
  MonitorService& operator=(const MonitorService&) = delete;

  // Opens (makes when missing) the history at `path`, making its folder
  // when it is the default one. False with the reason in history().error().
  bool openHistory(const std::filesystem::path& path, HistoryOptions options, bool makeFolder);
  HistoryStore& history() { return history_; }
  InstallationMonitor& monitor() { return monitor_; }

  // Switching off writes what waits.
  void setEnabled(bool on);
  // Takes the session's word on the link.
  void followLink();
  // One idle tick: the monitor's next exchange, when it is on, and the
  // history's batch when it is due.
  void idleTick();
  // Hands the snapshot on when it changed since the last one.
  void publish();
  MonitorSnapshot snapshot() const;
  // Writes what waits and closes the history; false when that failed (said).
  bool closeHistory();
  // The last failure of the history that was said; empty while none.
  const std::string& storeFailure() const { return storeFailure_; }

 private:
  void report(bool ok);

  BusSession& session_;
  Sinks sinks_;
  InstallationMonitor monitor_;
  HistoryStore history_;
  std::string storeFailure_;
  std::uint64_t shownRevision_ = 0;
  bool shownOnce_ = false;
};

}  // namespace mlink
