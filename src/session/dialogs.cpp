/*
 * Maps each file dialog to its fixed name filter, default extension and open-or-save mode through
 * one stateless lookup.
 */
#include "session/dialogs.h"

namespace mlink {

// The views in the result point at string literals, so they stay valid after the call.
FileDialogSpec fileDialogSpec(FileDialogId id) {
  switch (id) {
    case FileDialogId::ProjectDialog:
      return {"list", "*.lst", "lst", false};
    case FileDialogId::UpdateDialog:
      return {"binary file", "*.bin", "bin", false};
    case FileDialogId::SaveDialog1:
      return {"Configuration", "*.cfg", "cfg", true};
    case FileDialogId::OpenDialog1:
      return {"Configuration", "*.cfg", "cfg", false};
    case FileDialogId::CaptureDialog:
      return {"traffic capture", "*.txt", "txt", true};
    case FileDialogId::LogDialog:
      return {"log", "*.txt", "txt", true};
    case FileDialogId::InstallationSaveDialog:
      return {"installation", "*.json", "json", true};
    case FileDialogId::InstallationOpenDialog:
      return {"installation", "*.json", "json", false};
    case FileDialogId::ScenarioDialog:
      return {"scenario", "*.json", "json", false};
  }
  // Reached only by a value outside the enumerators, which gets an open dialog with empty texts.
  return {"", "", "", false};
}

}  // namespace mlink
