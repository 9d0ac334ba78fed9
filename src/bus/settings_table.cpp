/*
 * Describes each device setting as a table row and answers questions about it from that row.
 * Lookups go through an active table, normally the built-in one, which a scope object can swap and
 * later put back. A value takes three forms: the digits a device answers, the device's number, and
 * the position of a control. answeredValue decodes the first into the second, positionOf and
 * deviceValueOf convert between the second and third, and valueText words the number for people.
 */
#include "bus/settings_table.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "bus/bus_frame.h"
#include "bus/source_labels.h"

namespace mlink {
namespace {

inline constexpr int kBarTop = 33;  // the bars' and faders' range is 0..33

using enum SettingId;
using enum ControlMap;
using enum AnswerDigits;
using enum Changes;

// The source selector's entries after the inputs that the labels name.
constexpr auto kSourceEntriesAfterInputs =
    std::to_array<std::string_view>({"External", "Emergency", "Paging"});

// A row reads across, whatever its count of columns.
// clang-format off
constexpr auto kSettings = std::to_array<Setting>({
    // id, page, address, parameter, query channels, set channel, range, digits, control,
    // any answer, command line, file key, file order, read order, changes, send order, meaning,
    // empty position, value names, names the entries of, more entries
    {Source, 'Z', 'Z', 'S', "1", 'A', 0, 7, One, Entry, false, "source", "Source", 0, 6, Live, 0,
     "selected source: inputs 1..5, External, Emergency, Paging", -1, {}, std::nullopt,
     kSourceEntriesAfterInputs},
    {Level, 'Z', 'Z', 'L', "1", 'A', 0, kBarTop, Two, Bar, false, "level", "Level", 1, 7, Live, 7,
     "zone level"},
    {Mute, 'Z', 'Z', 'K', "1", 'A', 0, 1, One, InvertedSwitch, true, "mute", "Mute", 4, 8, Live, 8,
     "0 mutes, 1 unmutes"},
    {Mic, 'Z', 'Z', 'M', "1", 0, 0, kBarTop, Two, Bar, false, "mic", "Mic", 2, 9, Live, 9,
     "microphone level (MIC)"},
    {Pgm, 'Z', 'Z', 'M', "2", 0, 0, kBarTop, Two, Bar, false, "pgm", "Pgm", 3, 10, Live, 10,
     "programme level (PGM)"},
    {Label, 'Z', 'Z', 'T', "12345", 0, 0, 32, Two, Entry, false, "label", "Label", 5, 0, Dialog, 1,
     "source label of input 1..5: an index in the label list", -1, kSourceLabelNames, Source},
    {Backlight, 'Z', 'Z', 'C', "1", 0, 5, 60, Two, Same, false, "backlight", "Z-Backlight", 6, 1,
     Dialog, 2, "backlight", kBacklightInitial},
    {Ir, 'Z', 'Z', 'C', "2", 0, 0, 1, One, Switch, false, "ir", "Z-IR", 7, 2, Dialog, 3,
     "enable IR"},
    {Paging, 'Z', 'Z', 'C', "3", 0, 0, 1, One, Switch, false, "paging", "Z-Page", 8, 3, Dialog, 4,
     "enable Paging"},
    {RemoteBacklight, 'Z', 'R', 'C', "1", 0, 5, 60, Two, Same, false, "remote-backlight",
     "R-Backlight", 9, 4, Dialog, 5, "backlight of the zone's wall remote", kBacklightInitial},
    {RemoteIr, 'Z', 'R', 'C', "2", 0, 0, 1, One, Switch, false, "remote-ir", "R-IR", 10, 5, Dialog,
     6, "enable IR of the zone's wall remote"},
    {AmpLevel, 'A', 'A', 'L', "1234", 0, 0, kBarTop, Two, Same, false, "amp-level", "Level", -1, 0,
     Live, 0, "level of channel A..D"},
});
// clang-format on

}  // namespace

// Items count from 0 but keys from 1: for a numbered row such as Label, item 0 gives "Label1".
std::string Setting::keyOf(std::size_t item) const {
  std::string key(fileKey);
  if (numbered()) key += std::to_string(item + 1);
  return key;
}

std::string Setting::cliNameOf(std::size_t item) const {
  std::string name(cliName);
  // The dash keeps amplifier names readable: item 0 of amp-level gives "amp-level-1", while item 2
  // of label gives "label3".
  if (numbered()) name += (deviceType == 'A' ? "-" : "") + std::to_string(item + 1);
  return name;
}

// The index is checked at both ends, so a value without a name gives nullopt. The view points at
// the row's name and copies no text.
std::optional<std::string_view> Setting::valueName(int value) const {
  if (value < 0 || value >= static_cast<int>(valueNames.size())) return std::nullopt;
  return valueNames[static_cast<std::size_t>(value)];
}

// The whole name must match, ignoring case; a prefix is not enough, because the four-iterator
// equal also compares lengths. The first match wins.
std::optional<int> Setting::valueNamed(std::string_view name) const {
  const auto same = [name](std::string_view other) {
    return std::equal(
        name.begin(), name.end(), other.begin(), other.end(),
        [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
  };
  for (std::size_t i = 0; i < valueNames.size(); ++i) {
    if (same(valueNames[i])) return static_cast<int>(i);
  }
  return std::nullopt;
}

// A bar runs against its device value: min 0 maps to position 33 and max 33 to position 0. Taking
// the smaller of the two converted ends gives 0 here, whichever way the row's map runs.
int Setting::lowestPosition() const {
  if (isSwitch()) return 0;
  return std::min(positionOf(*this, min), positionOf(*this, max));
}

int Setting::highestPosition() const {
  if (isSwitch()) return 1;
  return std::max(positionOf(*this, min), positionOf(*this, max));
}

namespace {
// One table for the whole process. The span does not own its rows, so a table swapped in must
// outlive its scope.
std::span<const Setting> activeTable = kSettings;
}  // namespace

// Scopes may nest, but must end in reverse order, because each puts back the table it found.
ScopedSettingsTable::ScopedSettingsTable(std::span<const Setting> table) : previous_(activeTable) {
  activeTable = table;
}

ScopedSettingsTable::~ScopedSettingsTable() {
  activeTable = previous_;
}

// Gives the built-in rows even while a scope has another table active.
std::span<const Setting> programSettingsTable() {
  return kSettings;
}

std::span<const Setting> settingsTable() {
  return activeTable;
}

// The active table must hold a row for this id: the search result is dereferenced directly. Use
// findSetting where a miss is possible; it returns nullptr.
const Setting& setting(SettingId id) {
  return *std::find_if(activeTable.begin(), activeTable.end(),
                       [id](const Setting& s) { return s.id == id; });
}

const Setting* findSetting(std::string_view cliName) {
  const auto it = std::find_if(activeTable.begin(), activeTable.end(),
                               [cliName](const Setting& s) { return s.cliName == cliName; });
  return it == activeTable.end() ? nullptr : &*it;
}

// For a bar, position 3 gives 33 - 3 = 30, and positionOf turns 30 back into 3. No range is
// checked here, so the position must already lie within the row's limits.
int deviceValueOf(const Setting& s, int position) {
  switch (s.map) {
    case ControlMap::Bar:
      return kBarTop - position;
    case ControlMap::InvertedSwitch:
      return position ? 0 : 1;
    case ControlMap::Switch:
      return position ? 1 : 0;
    case ControlMap::Same:
    case ControlMap::Entry:
      break;
  }
  return position;
}

// Device values outside 0 and 1 still need a switch position: an inverted switch is on only for 0,
// a plain one only for 1. A value of 5 therefore reads as off for both.
int positionOf(const Setting& s, int deviceValue) {
  switch (s.map) {
    case ControlMap::Bar:
      return kBarTop - deviceValue;
    case ControlMap::InvertedSwitch:
      return deviceValue == 0 ? 1 : 0;
    case ControlMap::Switch:
      return deviceValue == 1 ? 1 : 0;
    case ControlMap::Same:
    case ControlMap::Entry:
      break;
  }
  return deviceValue;
}

std::string valueText(const Setting& s, int deviceValue) {
  // The text follows the position, not the raw number: mute with device value 0 has position 1 and
  // reads "on".
  if (s.isSwitch()) return positionOf(s, deviceValue) != 0 ? "on" : "off";
  // A value beyond the names gives empty text instead of a number.
  if (!s.valueNames.empty()) return std::string(s.valueName(deviceValue).value_or(""));
  return std::to_string(deviceValue);
}

// One-digit rows ignore `tens`. Rows marked anyAnswer accept the decoded value even outside their
// range, which positionOf then sorts into on or off for mute; for other rows such a value gives
// nullopt, as 4 does for a backlight that starts at 5.
std::optional<int> answeredValue(const Setting& s, char tens, char ones) {
  const int v = s.digits == AnswerDigits::One ? DecodeDigit(ones) : DecodeTwoDigits(tens, ones);
  if (s.anyAnswer || s.inRange(v)) return v;
  return std::nullopt;
}

}  // namespace mlink
