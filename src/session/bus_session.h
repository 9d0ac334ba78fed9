#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "bus/bus_transaction.h"
#include "bus/interface_adapter.h"
#include "bus/log.h"
#include "bus/settings_table.h"
#include "config/config_file.h"
#include "control/control_context.h"
#include "control/main_window_model.h"
#include "control/poll_state.h"
#include "control/state_read.h"
#include "devices/device_table.h"
#include "devices/key_value_list.h"
#include "diagnostics/raw_command.h"
#include "diagnostics/sniffer.h"
#include "link/clock.h"
#include "link/link.h"
#include "session/dialogs.h"
#include "session/timers.h"
#include "update/firmware_update.h"
#include "update/update_host.h"

namespace mlink {

inline constexpr int kStartUpAttempts = 5;
// A link that comes back as another kind of interface is detected this many
// times more before the kind is believed.
inline constexpr int kReconnectRechecks = 3;

// Where the link stands, as the technician sees it.
enum class LinkPhase : std::uint8_t {
  Searching,     // the start-up search runs
  Connected,     // an interface was found and carries bus frames
  Incompatible,  // a device answered, but not an interface this program can use
  NotFound,      // the start-up search gave up
  Lost,          // the device vanished; the link is tried again until it is back
  Closed,        // the link was closed
};

struct LinkState {
  LinkPhase phase = LinkPhase::Searching;
  int attempt = 1;  // while searching: the attempt that runs next, from 1
  int attempts = kStartUpAttempts;
  InterfaceKind kind = InterfaceKind::NoInterface;
  LinkPlace place;  // the device the link reached (or tries to reach)
  bool operator==(const LinkState&) const = default;
};

// One line for the window's status bar and for mlink: "connected: serial
// adapter on /dev/ttyUSB0, 9600 baud 8N1", "searching: attempt 2 of 5", ...
std::string linkStateText(const LinkState& state);

// Why "Discover Devices" cannot run on a link in `state` (lost, not found,
// not compatible, closed): the reason for its tooltip; none when it can.
std::optional<std::string> discoveryUnavailable(const LinkState& state);

struct SessionOptions {
  // Where "pelloway.ini", the name list and "states.txt" are found.
  std::filesystem::path workdir = ".";
  // Failed detections before the start-up search gives up (1..5).
  int startUpAttempts = kStartUpAttempts;
};

// What became of a change sent at once: whether the poll cycle took it (a
// report may keep it back), and the exchange that carried it, if any did.
struct ChangeSent {
  bool sent = false;
  std::optional<Exchange> exchange;
};

// Why a configuration restore cannot go to `target` (none selected, or not a
// source controller); none when it can.
std::optional<std::string> restoreRefusalFor(const std::optional<DeviceAddress>& target);

// One session on the bus, without any toolkit: the interface, the device
// table and names, the selection with its state read, the poll and command
// cycle, the configuration transfer, the firmware update and the diagnostic
// tools, with the window's timers driving the start-up search, the poll and
// the update. The window runs it on its bus thread and shows model(); mlink
// and the installation runner call the same operations directly. Not
// thread-safe: one thread owns it.
class BusSession : private UpdateHost {
 public:
  BusSession(Link& link, Clock& clock, Log& log, Timers& timers, Dialogs& dialogs,
             SessionOptions options = {});

  // --- life
  // Reads the settings file, the name list and the status texts and starts
  // the start-up search.
  void open();
  // Runs the handler of a timer that fired.
  void onTimer(TimerId id);
  // How often a timer's handler has run: a test waits for ticks, not for
  // a time that a loaded machine may not give them.
  std::uint64_t timerRuns(TimerId id) const { return timerRuns_[static_cast<std::size_t>(id)]; }
  // One detection of the start-up search.
  void startUpAttempt();
  // One tick of the poll and command cycle.
  void tick();
  // Called at the end of a tick on which the poll and command cycle had
  // nothing to do (no report taken, no exchange made), so that a background
  // reader may make one exchange of its own in bus time nobody else wants;
  // also on the tick that finds the link gone, where it must make none (the
  // link says so). None by default: the wire then carries the cycle's
  // exchanges only.
  void setIdleTickHook(std::function<void()> hook) { idleTickHook_ = std::move(hook); }
  // Closes the interface and writes the name list, and returns true; a list
  // that could not be written is reported in the log and a message. While a
  // firmware update runs it does nothing and returns false: the update ends
  // by itself within seconds.
  bool close();
  // Closes the interface only, for runs that must not touch the name list.
  void closeInterface();
  // Runs the start-up search again, as at start: after it gave up, after an
  // incompatible interface, while a lost link is away, or on a new link the
  // window switched to. Does nothing while an update holds the link.
  void searchAgain();
  // Another link is behind the session now: the devices of the old one are
  // forgotten (their list, the selection, the showing panel), then the search
  // runs on the new one. The caller has closed the old link first
  // (closeInterface) and swapped it.
  void linkReplaced();
  // The watch for a lost link: reopens and detects it once the device is
  // back, then the poll cycle goes on with the selected device.
  void reconnectAttempt();
  const LinkState& linkState() const { return linkState_; }
  // Called whenever the link's state changes (the window's status line).
  void setLinkStateHook(std::function<void(const LinkState&)> hook) {
    linkStateHook_ = std::move(hook);
  }

  // --- devices
  void discover();
  // Whether the device answers the status query that discovery asks it,
  // without touching the device list (one exchange).
  bool probeDevice(DeviceAddress address);
  // Selects a row of the device list (-1: none) and reads the device's state.
  void selectRow(int row);
  // Makes `address` the selected device, adding it to the device list when
  // discovery has not found it. With `readState` as a click on its row does;
  // without, only the selection hook runs and its page is shown.
  void selectDevice(DeviceAddress address, bool readState);
  // Selects `device` again after an operation that read other devices
  // through the selection (a backup, verify or restore of the whole
  // installation): its state read runs again, since the operation may have
  // changed it. None, or a device no longer listed, leaves nothing
  // selected; on a lost link the page is greyed until the link is back.
  void returnToSelection(std::optional<DeviceAddress> device);
  void showPage(Page page);
  // The name box of `page` changed: the text becomes the selected device's
  // stored name.
  void nameSelectedDevice(Page page, const std::string& text);

  // --- changes the user makes on the panels and in the configuration dialog
  // The control that shows a setting moved to `position` (a check box: 0 or
  // 1; a list: the index, -1 when typed text names no entry). It keeps the
  // value and raises its pending change; the poll cycle sends it. While an
  // update holds the link it takes nothing.
  void changeSetting(SettingId id, std::size_t item, int position);
  // Makes a change as changeSetting does and sends it at once with the poll
  // cycle's own step, tick after tick while a report keeps it back, at most
  // `ticks` times.
  ChangeSent sendChange(SettingId id, std::size_t item, int position, int ticks);
  // Whether no change waits for the poll cycle.
  bool nothingPending() const;
  // Whether the change of this setting waits for the poll cycle.
  bool changePending(SettingId id, std::size_t item) const;
  void showConfigDialog(bool visible);

  // --- configuration transfer of the selected source controller
  // The working list takes the controls' values (the save button does this
  // before its file dialog, so even when the dialog is cancelled).
  void takeConfigurationKeys();
  // The save and the restore once a file is chosen; false when they failed
  // or stopped (the log, and a message, say why).
  bool saveConfigurationTo(const std::filesystem::path& path);
  bool restoreConfigurationFrom(const std::filesystem::path& path);
  // The restore of a configuration that comes from an installation file's
  // entry rather than a .cfg: the working list takes it, then the same rows
  // go out to the selected source controller (with `only`, the rows of those
  // keys alone). The caller reports a stop.
  RestoreResult restoreConfigurationList(KeyValueList list,
                                         const std::vector<std::string>* only = nullptr);
  // Puts a setting's control at `position` and sends it to the selected
  // device at once, without the poll cycle: no listen for reports, no
  // amplifier poll before it. For a restore that has read the device just
  // before; the window's changes go through the cycle.
  Exchange sendSettingNow(SettingId id, std::size_t item, int position);
  // Asks the selected device for one setting (one query, once) and shows
  // the value it gives; the device's value, or none when it gave no value
  // in range. For a change whose acknowledgement was unclear: what the
  // device holds now says whether it took it.
  std::optional<int> readSettingBack(SettingId id, std::size_t item);
  // The configuration's key/value list (the design's ValueListEditor3): what
  // a save writes and a restore read last.
  const KeyValueList& configurationList() const { return configuration_; }
  // Why a restore cannot be made now; none when it can.
  std::optional<std::string> restoreRefusal() const;
  // What the last restore sent and what the device did not acknowledge.
  const RestoreResult& lastRestore() const { return lastRestore_; }
  // While a backup, verify or restore of the whole installation runs: the
  // poll cycle waits and the buttons that use the bus are off, as during a
  // firmware update.
  void holdBus(bool held);
  bool busHeld() const { return busHeld_; }

  // --- diagnostics
  void toggleSniffer();
  void setRawCommand(const std::string& text);
  // Sends the raw command last set.
  RawCommandResult sendRawCommand();

  // --- firmware update
  // The image for the next update (the file dialog's choice).
  void chooseImage(const std::string& path);
  // The update with the image chosen last, or with `imagePath`.
  UpdateStartResult startUpdate();
  UpdateStartResult startUpdate(const std::string& imagePath);
  // One step of a running update (UpdateTimer).
  UpdateTickResult updateTick();
  const FirmwareUpdate& firmwareUpdate() const { return update_; }
  // Called after every read of the product-id wait (up to 150 s in one
  // call): the window shows the count, the command line draws its bar.
  void setUpdateWaitHook(std::function<void(int readsDone, int readsAllowed)> hook) {
    updateWaitHook_ = std::move(hook);
  }
  bool waitingForProductId() const { return waitingForProductId_; }
  // Whether a firmware update holds the link: from its start until its end
  // (finished, failed, refused, wrong product id). A record needs the
  // loader's bytes and nothing else on the line, so meanwhile every operation
  // that would use the link, change the selection or raise a change for the
  // poll cycle does nothing, and timers other than UpdateTimer are dropped.
  bool updateHoldsLink() const { return update_.running(); }

  // --- what the session holds
  const MainWindowModel& model() const { return model_; }
  const PollState& poll() const { return poll_; }
  const DeviceTable& deviceTable() const { return table_; }
  const KeyValueList& DeviceNames() const { return names_; }
  KeyValueList& DeviceNames() { return names_; }
  const KeyValueList& StateTexts() const { return states_; }
  const Sniffer& sniffer() const { return sniffer_; }
  Bus& bus() { return bus_; }
  const Bus& bus() const { return bus_; }
  InterfaceAdapter& adapter() { return adapter_; }
  Log& log() { return log_; }
  Clock& clock() { return clock_; }
  Timers& timers() { return timers_; }
  Dialogs& dialogs() { return dialogs_; }

  std::filesystem::path nameListPath() const;
  const std::filesystem::path& workdir() const { return options_.workdir; }
  // Whether the name list file exists but could not be read at the start.
  bool nameListUnreadable() const { return nameListUnreadable_; }
  // Whether the last write of the name list succeeded (true before any).
  bool nameListSaved() const { return nameListSaved_; }
  // Whether the last tick took a frame from the bus.
  bool lastTickCaptured() const { return lastTickCaptured_; }
  // The change the last tick sent, if it sent one.
  const std::optional<Exchange>& lastCommand() const { return lastCommand_; }
  // What the state read of the last selection asked and got.
  const StateReadResult& lastStateRead() const { return lastStateRead_; }
  int startUpFailures() const { return startUpAttempts_; }
  // Writes the name list now, as the close does; false (reported in the log
  // and a message) when it could not be written.
  bool saveNameList();

 private:
  std::array<std::uint64_t, kTimerCount> timerRuns_{};
  void resetShowingPanel();
  // The row of `device` in the device list; none when it is not listed.
  std::optional<int> rowOf(DeviceAddress device) const;
  void resetPanelSettings(DeviceType deviceType);
  // The update's line on ProgressBar1 while it runs; none otherwise.
  void showUpdateProgress();
  ControlContext controlContext();
  void loadNameList();
  void loadStateTexts();
  void setLinkPhase(LinkPhase phase);
  // The link's device vanished: the poll rests and the watch starts.
  void linkLost();
  // After a detection that opened the device: connected or incompatible.
  void linkOpened();

  // UpdateHost: what the update does to the session (bus_session_update.cpp).
  void setUpdateButtonsEnabled(bool enabled) override;
  void setComTimerRunning(bool running) override;
  void setUpdateTimerRunning(bool running) override;
  void setProgressMaximum(int maximum) override;
  void setProgressPosition(int position) override;
  void showMessageBox(const std::string& text) override;
  void productIdWaitProgress(int readsDone, int readsAllowed) override;

  Clock& clock_;
  Log& log_;
  Timers& timers_;
  Dialogs& dialogs_;
  SessionOptions options_;

  InterfaceAdapter adapter_;
  Bus bus_;
  DeviceTable table_;
  KeyValueList names_;
  KeyValueList states_;
  Sniffer sniffer_;
  PollState poll_;
  MainWindowModel model_;
  // The configuration working list: the last restored file with the values
  // of the last save; never shown.
  KeyValueList configuration_;
  FirmwareUpdate update_{bus_, clock_, *this};
  std::function<void(int, int)> updateWaitHook_;
  bool waitingForProductId_ = false;

  std::string projectFileName_ = "devnames.lst";
  // A name list that exists but could not be read must not be replaced by
  // the (empty) list of this run.
  bool nameListUnreadable_ = false;
  bool nameListSaved_ = true;
  bool closed_ = false;
  bool busHeld_ = false;
  bool lastTickCaptured_ = false;
  std::optional<Exchange> lastCommand_;
  StateReadResult lastStateRead_;
  RestoreResult lastRestore_;
  std::uint8_t startUpAttempts_ = 0;
  LinkState linkState_;
  std::function<void(const LinkState&)> linkStateHook_;
  std::function<void()> idleTickHook_;
  int reconnectPauseMs_ = kReconnectIntervalMs;
  // A search started by hand while the link was lost: when its attempts
  // fail, the watch for the lost link goes on.
  bool watchLostLink_ = false;
  // Detections of a comeback that gave another interface kind than the lost
  // link had, in a row.
  int reconnectRechecks_ = 0;
  // The link was lost with a device selected: its state read runs again
  // when the link is back.
  bool readAgainWhenBack_ = false;
};

}  // namespace mlink
