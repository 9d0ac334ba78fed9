#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/dialogs.h"
#include "app/timers.h"
#include "bus/bus_transaction.h"
#include "bus/interface_adapter.h"
#include "bus/log.h"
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
#include "update/firmware_update.h"
#include "update/update_host.h"

namespace mlink {

inline constexpr int kStartUpAttempts = 5;

// Where the window's link stands, as the technician sees it.
enum class LinkPhase : std::uint8_t {
  Searching,     // the start-up search runs
  Connected,     // an interface was found and carries bus frames
  Incompatible,  // a device answered, but not an interface this program can use
  NotFound,      // the start-up search gave up
  Lost,          // the device vanished; the link is tried again until it is back
  Closed,        // the window closed the link
};

struct LinkState {
  LinkPhase phase = LinkPhase::Searching;
  int attempt = 1;  // while searching: the attempt that runs next, from 1
  int attempts = kStartUpAttempts;
  InterfaceKind kind = InterfaceKind::NoInterface;
  LinkPlace place;  // the device the link reached (or tries to reach)
};

// One line for the window's status bar and for mlink: "connected: serial
// adapter on /dev/ttyUSB0, 9600 baud 8N1", "searching: attempt 2 of 5", ...
std::string linkStateText(const LinkState& state);

struct AppOptions {
  // Where "pelloway.ini", the name list and "states.txt" are found.
  std::filesystem::path workdir = ".";
  // Failed detections before the start-up search gives up (1..5).
  int startUpAttempts = kStartUpAttempts;
};

// The state of the main window without any toolkit, with one method per event.
// The window forwards its handlers here and then copies model() into its
// widgets; the command line drives the same methods.
class App : private UpdateHost {
 public:
  App(Link& link, Clock& clock, Log& log, Timers& timers, Dialogs& dialogs,
      AppOptions options = {});

  // Window life.
  void FormCreate();
  void StartUpTimerTimer();
  void ComTimerTimer();
  // Runs the handler of a timer that fired.
  void onTimer(TimerId id);
  // Closes the interface and writes the name list, and returns true: the
  // window closes; a list that could not be written is reported in the log
  // and a message. While a firmware update runs it does nothing and returns
  // false: the window stays open until the update has ended.
  bool FormCloseQuery();
  // Closes the interface only, for runs that must not touch the name list.
  void closeInterface();
  // Runs the start-up search again, as at start: after it gave up, after an
  // incompatible interface, while a lost link is away, or on a new link the
  // window switched to. Does nothing while an update holds the link.
  void searchAgain();
  // The window put another link behind the App: the devices of the old one
  // are forgotten (their list, the selection, the showing panel), then the
  // search runs on the new one. The caller has closed the old link first
  // (closeInterface) and swapped it.
  void linkReplaced();
  // The watch for a lost link: reopens and detects it once the device is
  // back, then the poll cycle goes on with the selected device.
  void ReconnectTimerTimer();
  const LinkState& linkState() const { return linkState_; }
  // Called whenever the link's state changes (the window's status line).
  void setLinkStateHook(std::function<void(const LinkState&)> hook) {
    linkStateHook_ = std::move(hook);
  }

  // Device list and pages.
  void Button1Click();  // "Discover Devices"
  void ListBox1Click(int row);
  void PageControl1Change(Page page);

  // Name boxes of the three device pages.
  void Edit2Change(const std::string& text);
  void Edit3Change(const std::string& text);
  void Edit4Change(const std::string& text);

  // Values the user set on the panels and in the configuration dialog.
  void ComboBox2Change(int index);
  void CheckBox1Click(bool checked);
  void ScrollBar1Change(int position);
  void ScrollBar2Change(int position);
  void ScrollBar7Change(int position);
  void ampFaderChange(std::size_t channel, int position);  // ScrollBar3..ScrollBar6
  void sourceLabelChange(std::size_t input, int index);    // Form2 ComboBox1..ComboBox5
  void UpDown1Click(int position);
  void UpDown2Click(int position);
  void irEnableClick(bool checked);        // Form2 CheckBox1
  void pagingEnableClick(bool checked);    // Form2 CheckBox2
  void remoteIrEnableClick(bool checked);  // Form2 CheckBox3
  // The handler of the control that shows a setting, as if the user had
  // moved it to `position` (the command line's "set").
  void changeSetting(SettingId id, std::size_t item, int position);
  void Button5Click();  // "Change Config": shows Form2
  void Form2Close();

  // Configuration transfer of the selected source controller (app_control.cpp).
  void Button6Click();  // "save to PC": SaveConfiguration
  void Button7Click();  // "restore from PC": RestoreConfiguration
  // The save and the restore after their file dialog; false when they failed
  // or stopped (the user has seen why).
  bool saveConfigurationTo(const std::filesystem::path& path);
  bool restoreConfigurationFrom(const std::filesystem::path& path);
  // The restore of a configuration that comes from an installation file's
  // entry rather than a .cfg: the working list takes it, then the same rows
  // go out to the selected source controller. The caller reports a stop.
  RestoreResult restoreConfigurationList(KeyValueList list);
  // Makes `address` the selected device, adding it to the device list when
  // discovery has not found it. With `readState` as a click on its row does;
  // without, only the selection hook runs and its page is shown.
  void selectDevice(DeviceAddress address, bool readState);
  const KeyValueList& ValueListEditor3() const { return configuration_; }
  // Why a restore cannot be made now (no device, or not a source
  // controller); none when it can.
  std::optional<std::string> restoreRefusal() const;
  // What the last restore sent and what the device did not acknowledge.
  const RestoreResult& lastRestore() const { return lastRestore_; }
  // While a backup, verify or restore of the whole installation runs: the
  // poll cycle waits and the buttons that use the bus are off, as during a
  // firmware update.
  void holdBus(bool held);

  // "Update" page.
  void Button2Click();  // "Load Binary"
  void Button4Click();  // sniffer on/off
  void Edit12Change(const std::string& text);
  RawCommandResult Button8Click();  // "send CMD"
  // "Update": the firmware update with the image last chosen (app_update.cpp).
  UpdateStartResult Button3Click();
  UpdateTickResult UpdateTimerTimer();
  // Chooses the image without a dialog (the command line) and starts.
  UpdateStartResult startUpdate(const std::string& imagePath);
  const FirmwareUpdate& firmwareUpdate() const { return update_; }
  // Called after every read of the product-id wait (up to 150 s in one
  // handler): the window repaints there, the command line draws its bar.
  void setUpdateWaitHook(std::function<void(int readsDone, int readsAllowed)> hook) {
    updateWaitHook_ = std::move(hook);
  }
  // Whether the product-id wait is in progress.
  bool waitingForProductId() const { return waitingForProductId_; }
  // Whether a firmware update holds the link: from the click on "Update"
  // until its end (finished, failed, refused, wrong product id). A record
  // needs the loader's bytes and nothing else on the line, so meanwhile
  // every handler that would use the link, change the selection or raise a
  // change for the poll cycle does nothing, and timers other than
  // UpdateTimer are dropped. The window disables the controls of those
  // handlers while this holds; new controls that reach the bus join them.
  bool updateHoldsLink() const { return update_.running(); }

  const MainWindowModel& model() const { return model_; }
  const PollState& poll() const { return poll_; }
  const DeviceTable& deviceTable() const { return table_; }
  const KeyValueList& DeviceNames() const { return names_; }
  KeyValueList& DeviceNames() { return names_; }
  const KeyValueList& StateTexts() const { return states_; }
  const Sniffer& sniffer() const { return sniffer_; }
  Bus& bus() { return bus_; }
  InterfaceAdapter& adapter() { return adapter_; }
  Log& log() { return log_; }
  Clock& clock() { return clock_; }
  Timers& timers() { return timers_; }
  Dialogs& dialogs() { return dialogs_; }

  std::filesystem::path nameListPath() const;
  const std::filesystem::path& workdir() const { return options_.workdir; }
  // Whether the name list file exists but could not be read at creation.
  bool nameListUnreadable() const { return nameListUnreadable_; }
  // Whether the last write of the name list succeeded (true before any).
  bool nameListSaved() const { return nameListSaved_; }
  // Whether the last ComTimer tick took a frame from the bus.
  bool lastTickCaptured() const { return lastTickCaptured_; }
  // The change the last ComTimer tick sent, if it sent one.
  const std::optional<Exchange>& lastCommand() const { return lastCommand_; }
  // What the state read of the last selection asked and got.
  const StateReadResult& lastStateRead() const { return lastStateRead_; }
  int startUpFailures() const { return startUpAttempts_; }
  // Writes the name list now, as the close does; false (reported in the log
  // and a message) when it could not be written.
  bool saveNameList();

 private:
  void resetShowingPanel();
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

  // UpdateHost: what the update does to the window (app_update.cpp).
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
  AppOptions options_;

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
  std::string configurationFileName_;
  FirmwareUpdate update_{bus_, clock_, *this};
  std::function<void(int, int)> updateWaitHook_;
  bool waitingForProductId_ = false;

  std::string projectFileName_ = "devnames.lst";
  // A name list that exists but could not be read must not be replaced by
  // the (empty) list of this run.
  bool nameListUnreadable_ = false;
  bool nameListSaved_ = true;
  bool closed_ = false;
  bool lastTickCaptured_ = false;
  std::optional<Exchange> lastCommand_;
  StateReadResult lastStateRead_;
  RestoreResult lastRestore_;
  std::uint8_t startUpAttempts_ = 0;
  LinkState linkState_;
  std::function<void(const LinkState&)> linkStateHook_;
  int reconnectPauseMs_ = kReconnectIntervalMs;
};

}  // namespace mlink
