#pragma once

namespace mlink {

// The source-controller configuration dialog (Form2): whether it shows. The
// positions of its settings are the main window model's.
struct ConfigDialogModel {
  bool visible = false;
  bool operator==(const ConfigDialogModel&) const = default;
};

}  // namespace mlink
