#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bus/device_kinds.h"
#include "bus/readings.h"
#include "bus/settings_table.h"
#include "control/config_dialog_model.h"
#include "control/panel_models.h"
#include "control/pending_changes.h"
#include "devices/device_table.h"

namespace mlink {

// The "Update" page: image choice, progress and the diagnostic tools.
struct UpdatePageModel {
  std::string binaryPath;      // Edit1 (read-only)
  bool updateEnabled = false;  // Button3, until an image has been chosen
  int progress = 0;            // ProgressBar1
  int progressMaximum = 100;
  std::string progressText;        // shown on ProgressBar1 while an update runs; empty: none
  std::string rawCommand;          // Edit12
  bool sendCommandEnabled = true;  // Button8
  bool operator==(const UpdatePageModel&) const = default;
};

// What the controls of the selected device's page do not show yet: a value
// of this device that its state read, a report or the poll has not given
// since it was selected. Such a control rests at its empty value (no text,
// a bar at 0, a box cleared, no entry chosen) and is greyed, so no control
// ever shows a value of the device selected before.
// One mark per setting's item and per reading's channel; the panels' status
// boxes have one each.
struct NotRead {
  std::set<SettingRef> settings;
  std::set<ReadingRef> readings;
  bool sourceStatus = false;
  bool amplifierStatus = false;
  bool sequencerStatus = false;

  bool setting(SettingId id, std::size_t item = 0) const { return settings.contains({id, item}); }
  bool reading(ReadingId id, std::size_t channel = 0) const {
    return readings.contains({id, channel});
  }
  void markSetting(SettingId id, std::size_t item, bool notRead) {
    if (notRead) {
      settings.insert({id, item});
    } else {
      settings.erase({id, item});
    }
  }
  void markReading(ReadingRef ref, bool notRead) {
    if (notRead) {
      readings.insert(ref);
    } else {
      readings.erase(ref);
    }
  }
  bool operator==(const NotRead&) const = default;
};

// An answer of a reading as it came: its two characters.
struct ReadingAnswer {
  char tens = '0';
  char ones = '0';
  bool operator==(const ReadingAnswer&) const = default;
};

// Everything the main window and its dialog show.
struct MainWindowModel {
  DeviceList devices;           // ListBox1
  bool discoverEnabled = true;  // Button1
  Page page = Page::SourceController;
  bool configButtonsVisible = false;  // Button5, Button6, Button7
  bool updatePageVisible = false;     // TabSheet5
  SourcePanel source;
  AmplifierPanel amplifier;
  SequencerPanel sequencer;
  UpdatePageModel update;
  ConfigDialogModel config;  // Form2
  NotRead notRead;
  // Changes the user made that wait for the poll cycle.
  PendingChanges pending;
  // What the control of each setting's item shows: a bar's position, 1 for a
  // checked box, an index in a list (-1: none). An item not here shows its
  // row's initial position.
  std::map<SettingRef, int> positions;
  // What the device answered of each reading's channel since it was asked.
  std::map<ReadingRef, ReadingAnswer> readings;

  int position(SettingRef ref) const;
  // Every item's position of a setting, in item order.
  std::vector<int> positionsOf(SettingId id) const;
  // A value of the device (read, reported, restored) or the user's choice
  // for it: the item's mark of "not read" goes.
  void setPosition(SettingRef ref, int position);
  std::optional<ReadingAnswer> answer(ReadingRef ref) const;
  // What the device answered: the channel's mark of "not read" goes.
  void setAnswer(ReadingRef ref, ReadingAnswer answer);
  bool operator==(const MainWindowModel&) const = default;
};

}  // namespace mlink
