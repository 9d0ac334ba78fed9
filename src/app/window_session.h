#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/capture_switch.h"
#include "app/connection.h"
#include "app/link_registry.h"
#include "app/window_monitor.h"
#include "bus/bus_counters.h"
#include "control/main_window_model.h"
#include "devices/device_table.h"
#include "session/bus_session.h"

namespace mlink {

// What the window shows of its session, taken whole on the bus thread after
// every event, so that the window never shows half of an operation.
struct SessionView {
  MainWindowModel model;
  LinkState link;
  // The address behind each row of the device list.
  std::vector<DeviceAddress> devices;
  bool sniffing = false;
  bool updateHoldsLink = false;
  bool waitingForProductId = false;
  // A backup, verify or restore of the whole installation holds the bus.
  bool busHeld = false;
  bool capturing = false;
  std::string capturePath;
  // The connection the link was made from, and the links used lately: the
  // serial servers and the device nodes typed in.
  LinkRequest connection;
  std::vector<LinkSpec> recentLinks;
  // What the exchanges met on the bus so far.
  BusCounters counters;
  // The last of the window's events that the bus thread has handled.
  std::uint64_t handled = 0;

  bool operator==(const SessionView&) const = default;
};

// Everything the window's bus thread owns: the switchable link with its
// capture, the bus session on it, the connections that replace the link and
// the installation monitor. Made and used on the bus thread only.
class WindowSession {
 public:
  // `link` was made from `request`, without its capture: a capture the
  // request names runs in the window's capture switch, so it goes on across
  // a switch of connection. The last connection that found an interface is
  // remembered in `memoryFile` (none: nothing is remembered).
  WindowSession(std::unique_ptr<Link> link, LinkRequest request,
                std::optional<std::filesystem::path> memoryFile, Clock& clock, Log& log,
                Timers& timers, Dialogs& dialogs, SessionOptions options);
  ~WindowSession();
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

  BusSession& session() { return *session_; }
  Connections& connections() { return *connections_; }
  CaptureSwitch& capture() { return *capture_; }
  SwitchableLink& link() { return *link_; }
  Log& log() { return log_; }

  // The window's creation on the session (settings file, lists, start-up
  // search); then the log says whether the command line's capture runs.
  void open();
  // Connects to the chosen link; a link that cannot be made is said in the
  // log and in an error message, and the present one is kept.
  void connect(const LinkSpec& link);
  // The log menu's capture: starts one into `path` or, with none, ends the
  // one that runs; says so in the log (and a failure in a message).
  void switchCapture(const std::optional<std::string>& path);

  // The window's installation monitor, made at the first call with the
  // sinks that carry what it shows to the window (the later calls' sinks are
  // not used); it runs on the session's idle ticks, its history in the
  // user's data folder (beside the working folder when there is none).
  WindowMonitor& monitor(WindowMonitor::Sinks sinks);
  // The monitor once made; none before.
  WindowMonitor* monitor() { return monitor_.get(); }

  SessionView view() const;

 private:
  Log& log_;
  std::optional<std::filesystem::path> memoryFile_;
  std::unique_ptr<SwitchableLink> link_;
  std::unique_ptr<CaptureSwitch> capture_;
  std::unique_ptr<BusSession> session_;
  std::unique_ptr<Connections> connections_;
  std::unique_ptr<WindowMonitor> monitor_;
  // The capture the command line asked for, and why it could not start.
  std::string startCapture_;
  std::string startCaptureError_;
};

}  // namespace mlink
