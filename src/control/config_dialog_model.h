#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace mlink {

inline constexpr int kBacklightMinimum = 5;
inline constexpr int kBacklightMaximum = 60;
inline constexpr int kBacklightInitial = 10;
inline constexpr const char* kNothingPending = "0";

// The source-controller configuration dialog (Form2).
struct ConfigDialogModel {
  bool visible = false;
  // ComboBox1..ComboBox5: index of the chosen name for inputs 1..5.
  std::array<int, 5> labels{0, 1, 2, 3, 4};
  // Captions of ZSourceTxtLabel and ZConfigLabel: the pending codes that the
  // poll cycle sends next ("0": nothing pending).
  std::string SourceLabelCode = kNothingPending;
  std::string ConfigCode = kNothingPending;
  // Codes written while another one waited, in the order of their tables
  // (labels 1..5; backlight, IR, paging, remote backlight, remote IR). Each
  // goes out in its turn after the shown one, one exchange per tick, so that
  // a second change in the dialog before a tick never swallows the first.
  std::vector<int> queuedSourceLabelCodes;
  std::vector<int> queuedConfigCodes;
  int backlight = kBacklightInitial;        // UpDown1 (shown in Edit1)
  bool irEnabled = true;                    // CheckBox1
  bool pagingEnabled = true;                // CheckBox2
  int remoteBacklight = kBacklightInitial;  // UpDown2 (shown in Edit2)
  bool remoteIrEnabled = true;              // CheckBox3
  bool operator==(const ConfigDialogModel&) const = default;
};

// The number of a code caption; -1 for a text that is no code.
inline int pendingCodeNumber(const std::string& code) {
  int n = 0;
  for (char ch : code) {
    if (ch < '0' || ch > '9' || n > 99) return -1;
    n = n * 10 + (ch - '0');
  }
  return code.empty() ? -1 : n;
}

// Writes `code` into a dialog code: the caption shows the first code due,
// the others wait behind it in their table's order, each once.
inline void raisePendingCode(std::string& shown, std::vector<int>& queued, int code) {
  std::vector<int> all = queued;
  if (const int head = pendingCodeNumber(shown); head > 0) all.push_back(head);
  all.push_back(code);
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  shown = std::to_string(all.front());
  queued.assign(all.begin() + 1, all.end());
}

// Takes the shown code for sending (its number, -1 when it is none) and
// shows the next one that waits, or "0".
inline int takePendingCode(std::string& shown, std::vector<int>& queued) {
  const int taken = pendingCodeNumber(shown);
  if (queued.empty()) {
    shown = kNothingPending;
  } else {
    shown = std::to_string(queued.front());
    queued.erase(queued.begin());
  }
  return taken;
}

}  // namespace mlink
