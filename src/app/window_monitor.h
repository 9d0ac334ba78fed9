#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/monitor_service.h"
#include "session/bus_session.h"

namespace mlink {

// The window's installation monitor: the monitor service on the window's
// session, with its history in the user's data folder; it hands the window
// a snapshot after every exchange that changed something, and the new
// samples of the amplifier the window plots. Made, used and switched on the
// bus thread only; `WindowSession` owns it.
class WindowMonitor {
 public:
  struct Sinks {
    std::function<void(const MonitorSnapshot&)> snapshot;
    std::function<void(const std::vector<Sample>&, std::int64_t nowMs)> samples;
  };

  WindowMonitor(BusSession& session, std::filesystem::path historyPath, Sinks sinks);
  WindowMonitor(const WindowMonitor&) = delete;
  WindowMonitor& operator=(const WindowMonitor&) = delete;

  // Switching on opens the history the first time; a history that cannot be
  // opened is said in the log, and the monitor runs without it. Returns one
  // line for the view: where the history is, or why there is none.
  std::string setEnabled(bool on);
  void setThreshold(const std::string& device, int celsius) {
    service_.monitor().setThreshold(device, celsius);
  }
  // The amplifier the window plots: its stored samples of the last `spanMs`
  // (the history's and those still waiting), and from now on its new ones.
  std::vector<Sample> plot(const std::string& device, std::int64_t spanMs);
  InstallationMonitor& monitor() { return service_.monitor(); }
  // Runs on the session's idle ticks.
  void idleTick();

 private:
  // Hands the window what changed.
  void publish();

  BusSession& session_;
  std::filesystem::path historyPath_;
  Sinks sinks_;
  MonitorService service_;
  bool historyTried_ = false;
  std::string historyNote_;
  std::string plotted_;
  std::vector<Sample> fresh_;
};

}  // namespace mlink
