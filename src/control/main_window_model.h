#pragma once

#include <cstdint>
#include <string>

#include "control/config_dialog_model.h"
#include "control/panel_models.h"
#include "control/source_labels.h"
#include "devices/device_table.h"

namespace mlink {

// The pages of PageControl1, in tab order. "Status" is never shown.
enum class Page : std::uint8_t { SourceController, Amplifier, PowerSequencer, Status, Update };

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
  bool operator==(const MainWindowModel&) const = default;
};

}  // namespace mlink
