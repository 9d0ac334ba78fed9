#pragma once

#include <filesystem>
#include <string>

#include "app/dialogs.h"
#include "app/timers.h"
#include "bus/bus_transaction.h"
#include "bus/clock.h"
#include "bus/interface_adapter.h"
#include "bus/link.h"
#include "bus/log.h"
#include "control/main_window_model.h"
#include "control/poll_state.h"
#include "devices/device_table.h"
#include "devices/key_value_list.h"
#include "diagnostics/raw_command.h"
#include "diagnostics/sniffer.h"

namespace mlink {

inline constexpr int kStartUpAttempts = 5;

struct AppOptions {
  // Where "pelloway.ini", the name list and "states.txt" are found.
  std::filesystem::path workdir = ".";
  // Failed detections before the start-up search gives up (1..5).
  int startUpAttempts = kStartUpAttempts;
};

// The state of the main window without any toolkit, with one method per event.
// The window forwards its handlers here and then copies model() into its
// widgets; the command line drives the same methods.
class App {
 public:
  App(Link& link, Clock& clock, Log& log, Timers& timers, Dialogs& dialogs,
      AppOptions options = {});

  // Window life.
  void FormCreate();
  void StartUpTimerTimer();
  void ComTimerTimer();
  // Runs the handler of a timer that fired.
  void onTimer(TimerId id);
  // Closes the interface and writes the name list. The window always closes;
  // a list that could not be written is reported in the log and a message.
  void FormCloseQuery();
  // Closes the interface only, for runs that must not touch the name list.
  void closeInterface();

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
  void Button5Click();                     // "Change Config": shows Form2
  void Form2Close();

  // "Update" page.
  void Button2Click();  // "Load Binary"
  void Button4Click();  // sniffer on/off
  void Edit12Change(const std::string& text);
  RawCommandResult Button8Click();  // "send CMD"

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

  std::filesystem::path nameListPath() const;
  const std::filesystem::path& workdir() const { return options_.workdir; }
  // Whether the name list file exists but could not be read at creation.
  bool nameListUnreadable() const { return nameListUnreadable_; }
  // Whether the last write of the name list succeeded (true before any).
  bool nameListSaved() const { return nameListSaved_; }
  // Whether the last ComTimer tick took a frame from the bus.
  bool lastTickCaptured() const { return lastTickCaptured_; }
  int startUpFailures() const { return startUpAttempts_; }

 private:
  void resetShowingPanel();
  void loadNameList();
  void loadStateTexts();
  bool saveNameList();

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

  std::string projectFileName_ = "devnames.lst";
  // A name list that exists but could not be read must not be replaced by
  // the (empty) list of this run.
  bool nameListUnreadable_ = false;
  bool nameListSaved_ = true;
  bool closed_ = false;
  bool lastTickCaptured_ = false;
  std::uint8_t startUpAttempts_ = 0;
};

}  // namespace mlink
