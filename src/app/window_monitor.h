#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/history_store.h"
#include "monitor/installation_monitor.h"
#include "session/bus_session.h"

namespace mlink {

// What the window's Installation view gets from the bus thread.
struct MonitorSnapshot {
  std::vector<DeviceHealth> devices;
  bool alarm = false;
  bool enabled = false;
  // Whether the monitor counts the link as up: while it is lost, what the
  // devices said is unknown.
  bool linkUp = true;
};

// The window's installation monitor with its history, on the bus thread: it
// hangs itself on the session's idle ticks and hands the window a snapshot
// after every exchange that changed something, and the new samples of the
// amplifier the window plots. Made, used and switched on the bus thread
// only.
class WindowMonitor {
 public:
  struct Sinks {
    std::function<void(const MonitorSnapshot&)> snapshot;
    std::function<void(const std::vector<Sample>&, std::int64_t nowMs)> samples;
  };

  WindowMonitor(BusSession& session, std::filesystem::path historyPath, Sinks sinks);
  // Touches neither the session nor its log: it may run after they ended.
  ~WindowMonitor();
  WindowMonitor(const WindowMonitor&) = delete;
  WindowMonitor& operator=(const WindowMonitor&) = delete;

  // Switching on opens the history the first time; a history that cannot be
  // opened is said in the log, and the monitor runs without it. Returns one
  // line for the view: where the history is, or why there is none.
  std::string setEnabled(bool on);
  void setThreshold(const std::string& device, int celsius) {
    monitor_.setThreshold(device, celsius);
  }
  // The amplifier the window plots: its stored samples of the last `spanMs`
  // (the history's and those still waiting), and from now on its new ones.
  std::vector<Sample> plot(const std::string& device, std::int64_t spanMs);
  InstallationMonitor& monitor() { return monitor_; }
  // Runs on the session's idle ticks.
  void idleTick();

 private:
  // Hands the window what changed.
  void publish();

  BusSession& session_;
  std::filesystem::path historyPath_;
  Sinks sinks_;
  InstallationMonitor monitor_;
  HistoryStore history_;
  bool historyTried_ = false;
  std::string historyNote_;
  std::string storeFailure_;
  std::string plotted_;
  std::vector<Sample> fresh_;
  std::uint64_t shownRevision_ = 0;
};

// history.sqlite in the user's data folder (made when missing), or beside
// the working folder when the user has none.
std::filesystem::path windowHistoryPath(const std::filesystem::path& workdir);

}  // namespace mlink
