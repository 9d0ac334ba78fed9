#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mlink {

// The file dialogs of the main window.
enum class FileDialogId : std::uint8_t {
  ProjectDialog,
  UpdateDialog,
  SaveDialog1,
  OpenDialog1,
  CaptureDialog,           // "Capture traffic to file..."
  LogDialog,               // "Save log..."
  InstallationSaveDialog,  // "Back up installation..."
  InstallationOpenDialog,  // "Verify installation...", "Restore installation..."
  ScenarioDialog,          // the connection dialog's simulated bus: a scenario file
};

struct FileDialogSpec {
  std::string_view filterName;  // "list"
  std::string_view pattern;     // "*.lst"
  std::string_view defaultExtension;
  bool save;  // a save dialog, else an open dialog
};

FileDialogSpec fileDialogSpec(FileDialogId id);

// The questions the program asks the user. The window shows Qt dialogs, the
// command line answers from its arguments, tests answer from a script.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A file to open or to save; none when the user cancels. `currentName` is
  // the dialog's file name so far.
  virtual std::optional<std::string> chooseFile(FileDialogId id,
                                                const std::string& currentName) = 0;
  // The program's one message box.
  virtual void showMessage(const std::string& text) = 0;
  // A failure the user must see (a file that could not be written).
  virtual void showError(const std::string& text) = 0;
};

}  // namespace mlink
