#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "link/clock.h"
#include "sim/scenario.h"
#include "sim/sim_bus.h"

namespace mlink::sim {

// Serves a simulated bus behind a pseudo-terminal, so that the real serial
// code opens it like a USB adapter's /dev/ttyUSB node. It reads what the
// program writes to the terminal and answers on the master side.
//
// A pseudo-terminal carries no baud rate and no parity, so the server cannot
// see the program's line settings: to the simulated devices and loaders the
// line is always set right. (A loader that waits for the switch to even
// parity therefore cannot be started over a pseudo-terminal on a direct
// adapter; give it "powerOn": "start" there.)
class PtyServer {
 public:
  PtyServer(const Scenario& scenario, bool pace);
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // One line per bus event, from the server's thread; set before start().
  void setTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }
  // Called from the server's thread once the adapter was unplugged and the
  // terminal closed.
  void setUnplugged(std::function<void()> unplugged) { unplugged_ = std::move(unplugged); }

  // Opens the pseudo-terminal and starts serving. The bus is switched on now.
  bool start(std::string& error);
  // Stops serving and closes the terminal; the program on it sees a hang-up.
  void stop();

  const std::string& slavePath() const { return slavePath_; }
  bool running() const { return thread_.joinable() && !stop_; }

  // Runs f on the bus under the server's lock (inject a report, read values,
  // read a loader's records); the server looks at the bus again at once.
  template <class F>
  decltype(auto) withBus(F&& f) {
    struct Wake {
      PtyServer& s;
      ~Wake() { s.wake(); }
    } wakeAfter{*this};
    std::lock_guard lock(mutex_);
    bus_->advanceTo(clock_.nowMs());
    return f(*bus_);
  }

 private:
  void run();
  void wake();
  void closeTerminal();

  Scenario scenario_;
  bool pace_;
  SteadyClock clock_;
  std::unique_ptr<SimBus> bus_;
  std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int master_ = -1;
  int slave_ = -1;  // held open so the terminal keeps its settings between programs
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::string slavePath_;
  std::function<void(const std::string&)> trace_;
  std::function<void()> unplugged_;
};

}  // namespace mlink::sim
