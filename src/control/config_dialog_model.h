#pragma once

#include <array>

#include "bus/settings_table.h"

namespace mlink {

inline constexpr int kBacklightMinimum = 5;
inline constexpr int kBacklightMaximum = 60;

// The source-controller configuration dialog (Form2).
struct ConfigDialogModel {
  bool visible = false;
  // ComboBox1..ComboBox5: index of the chosen name for inputs 1..5.
  std::array<int, 5> labels{0, 1, 2, 3, 4};
  int backlight = kBacklightInitial;        // UpDown1 (shown in Edit1)
  bool irEnabled = true;                    // CheckBox1
  bool pagingEnabled = true;                // CheckBox2
  int remoteBacklight = kBacklightInitial;  // UpDown2 (shown in Edit2)
  bool remoteIrEnabled = true;              // CheckBox3
  bool operator==(const ConfigDialogModel&) const = default;
};

}  // namespace mlink
