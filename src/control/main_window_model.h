#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "bus/device_kinds.h"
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
struct NotRead {
  std::set<SettingRef> settings;
  bool sourceStatus = false;
  bool amplifierStatus = false;
  bool sequencerStatus = false;
  std::array<bool, kAmpChannels> temperatures{};
  std::array<bool, kAmpChannels> meters{};

  bool setting(SettingId id, std::size_t item = 0) const { return settings.contains({id, item}); }
  void markSetting(SettingId id, std::size_t item, bool notRead) {
    if (notRead) {
      settings.insert({id, item});
    } else {
      settings.erase({id, item});
    }
  }
  bool operator==(const NotRead&) const = default;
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
  // Positions of settings that have no control in the window: the command
  // line, the files and the restores still read, change and send them.
  std::map<SettingRef, int> otherPositions;
  bool operator==(const MainWindowModel&) const = default;
};

}  // namespace mlink
