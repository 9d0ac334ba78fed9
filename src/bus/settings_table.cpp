/*
 * Keeps one constant row per setting and works out from it how the setting is found, named,
 * range-checked and shown. Lookups by id or command-line name go through activeTable, which views
 * kSettings unless a ScopedSettingsTable has swapped in another. An answer's characters pass
 * through answeredValue, which gives a device value or none; positionOf turns that value into a
 * control position, and deviceValueOf turns a position back into a device value. Ranges and value
 * names are in device values, while emptyPosition and initialPosition are control positions, so
 * the two must not be mixed.
 */
#include "bus/settings_table.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "bus/bus_frame.h"
#include "bus/source_labels.h"

namespace mlink {
namespace {

// The Bar rows also use this as their max, so 33 minus a value in range stays within 0..33.
inline constexpr int kBarTop = 33;  // the bars' and faders' range is 0..33

using enum SettingId;
using enum ControlMap;
using enum AnswerDigits;
using enum Changes;

// The source selector's entries after the inputs that the labels name.
constexpr auto kSourceEntriesAfterInputs =
    std::to_array<std::string_view>({"External", "Emergency", "Paging"});

constexpr DeviceType kZone = DeviceType::SourceController;
constexpr DeviceType kAmplifier = DeviceType::Amplifier;
// Used only as a row's type, next to kZone as its deviceType: the setting belongs to the zone's
// page, but addressOn sends its frames to the wall remote with the same index.
constexpr DeviceType kRemote = DeviceType::WallRemote;

// Rows may share a parameter letter, and then the query channel or the address type tells them
// apart: Mic and Pgm are both 'M', on channels 1 and 2. Without a setChannel a set goes to the
// query channel, so these stay apart when written too. Within one deviceType each readOrder and
// sendOrder occurs once; a new row needs places of its own. The file key "Level" serves both the
// zone and the amplifier, whereas cliName is unique because findSetting returns the first match.
constexpr auto kSettings = std::to_array<Setting>({
    {.id = Source,
     .deviceType = kZone,
     .type = kZone,
     .parameter = 'S',
     .queryChannels = "1",
     .setChannel = 'A',
     .min = 0,
     .max = 7,
     .digits = One,
     .map = Entry,
     .cliName = "source",
     .fileKey = "Source",
     .fileOrder = 0,
     .readOrder = 6,
     .changes = Live,
     .sendOrder = 0,
     .meaning = "selected source: inputs 1..5, External, Emergency, Paging",
     .emptyPosition = -1,
     .moreEntries = kSourceEntriesAfterInputs},
    {.id = Level,
     .deviceType = kZone,
     .type = kZone,
     .parameter = 'L',
     .queryChannels = "1",
     .setChannel = 'A',
     .min = 0,
     .max = kBarTop,
     .digits = Two,
     .map = Bar,
     .cliName = "level",
     .fileKey = "Level",
     .fileOrder = 1,
     .readOrder = 7,
     .changes = Live,
     .sendOrder = 7,
     .meaning = "zone level"},
    {.id = Mute,
     .deviceType = kZone,
     .type = kZone,
     .parameter = 'K',
     .queryChannels = "1",
     .setChannel = 'A',
     .min = 0,
     .max = 1,
     .digits = One,
     .map = InvertedSwitch,
     .anyAnswer = true,
     .cliName = "mute",
     .fileKey = "Mute",
     .fileOrder = 4,
     .readOrder = 8,
     .changes = Live,
     .sendOrder = 8,
     .meaning = "0 mutes, 1 unmutes"},
    {.id = Mic,
     .deviceType = kZone,
     .type = kZone,
     .parameter = 'M',
     .queryChannels = "1",
     .min = 0,
     .max = kBarTop,
     .digits = Two,
     .map = Bar,
     .cliName = "mic",
     .fileKey = "Mic",
     .fileOrder = 2,
     .readOrder = 9,
     .changes = Live,
     .sendOrder = 9,
     .meaning = "microphone level (MIC)"},
    {.id = Pgm,
     .deviceType = kZone,
     .type = kZone,
     .parameter = 'M',
     .queryChannels = "2",
     .min = 0,
     .max = kBarTop,
     .digits = Two,
     .map = Bar,
     .cliName = "pgm",
     .fileKey = "Pgm",
     .fileOrder = 3,
     .readOrder = 10,
     .changes = Live,
     .sendOrder = 10,
     .meaning = "programme level (PGM)"},
    {.id = Label,
     .deviceType = kZone,
     .type = kZone,
     .parameter = 'T',
     .queryChannels = "12345",
     .min = 0,
     .max = 32,
     .digits = Two,
     .map = Entry,
     .cliName = "label",
     .fileKey = "Label",
     .fileOrder = 5,
     .readOrder = 0,
     .changes = Dialog,
     .sendOrder = 1,
     .meaning = "source label of input 1..5: an index in the label list",
     .emptyPosition = -1,
     .valueNames = kSourceLabelNames,
     .namesEntriesOf = Source,
     .initialByItem = true},
    {.id = Backlight,
     .deviceType = kZone,
     .type = kZone,
     .parameter = 'C',
     .queryChannels = "1",
     .min = 5,
     .max = 60,
     .digits = Two,
     .map = Same,
     .cliName = "backlight",
     .fileKey = "Z-Backlight",
     .fileOrder = 6,
     .readOrder = 1,
     .changes = Dialog,
     .sendOrder = 2,
     .meaning = "backlight",
     .emptyPosition = kBacklightInitial,
     .initialPosition = kBacklightInitial},
    {.id = Ir,
     .deviceType = kZone,
     .type = kZone,
     .parameter = 'C',
     .queryChannels = "2",
     .min = 0,
     .max = 1,
     .digits = One,
     .map = Switch,
     .cliName = "ir",
     .fileKey = "Z-IR",
     .fileOrder = 7,
     .readOrder = 2,
     .changes = Dialog,
     .sendOrder = 3,
     .meaning = "enable IR",
     .initialPosition = 1},
    {.id = Paging,
     .deviceType = kZone,
     .type = kZone,
     .parameter = 'C',
     .queryChannels = "3",
     .min = 0,
     .max = 1,
     .digits = One,
     .map = Switch,
     .cliName = "paging",
     .fileKey = "Z-Page",
     .fileOrder = 8,
     .readOrder = 3,
     .changes = Dialog,
     .sendOrder = 4,
     .meaning = "enable Paging",
     .initialPosition = 1},
    {.id = RemoteBacklight,
     .deviceType = kZone,
     .type = kRemote,
     .parameter = 'C',
     .queryChannels = "1",
     .min = 5,
     .max = 60,
     .digits = Two,
     .map = Same,
     .cliName = "remote-backlight",
     .fileKey = "R-Backlight",
     .fileOrder = 9,
     .readOrder = 4,
     .changes = Dialog,
     .sendOrder = 5,
     .meaning = "backlight of the zone's wall remote",
     .emptyPosition = kBacklightInitial,
     .initialPosition = kBacklightInitial},
    {.id = RemoteIr,
     .deviceType = kZone,
     .type = kRemote,
     .parameter = 'C',
     .queryChannels = "2",
     .min = 0,
     .max = 1,
     .digits = One,
     .map = Switch,
     .cliName = "remote-ir",
     .fileKey = "R-IR",
     .fileOrder = 10,
     .readOrder = 5,
     .changes = Dialog,
     .sendOrder = 6,
     .meaning = "enable IR of the zone's wall remote",
     .initialPosition = 1},
    {.id = AmpLevel,
     .deviceType = kAmplifier,
     .type = kAmplifier,
     .parameter = 'L',
     .queryChannels = "1234",
     .min = 0,
     .max = kBarTop,
     .digits = Two,
     .map = Same,
     .cliName = "amp-level",
     .fileKey = "Level",
     .readOrder = 0,
     .changes = Live,
     .sendOrder = 0,
     .meaning = "level of channel A..D"},
});

}  // namespace

bool Setting::hasChannels() const {
  // The qualification is needed: inside the class the plain name finds this member, which takes no
  // argument.
  return mlink::hasChannels(deviceType);
}

std::string Setting::keyOf(std::size_t item) const {
  std::string key(fileKey);
  if (numbered()) key += std::to_string(item + 1);
  return key;
}

std::string Setting::cliNameOf(std::size_t item) const {
  std::string name(cliName);
  if (numbered()) name += (hasChannels() ? "-" : "") + std::to_string(item + 1);
  return name;
}

std::optional<std::string_view> Setting::valueName(int value) const {
  // Negative values are turned away before the cast to an unsigned index. A row without names has
  // size 0, so every value ends here; for Label, 32 is the last index that passes.
  if (value < 0 || value >= static_cast<int>(valueNames.size())) return std::nullopt;
  return valueNames[static_cast<std::size_t>(value)];
}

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

int Setting::lowestPosition() const {
  if (isSwitch()) return 0;
  // A bar turns its range round: Level's min 0 is position 33 and its max 33 is position 0. Taking
  // the smaller of both ends works for either direction.
  return std::min(positionOf(*this, min), positionOf(*this, max));
}

int Setting::highestPosition() const {
  if (isSwitch()) return 1;
  return std::max(positionOf(*this, min), positionOf(*this, max));
}

namespace {
// A view, not a copy: whichever table it points to must outlive its use here. Access is not
// synchronised.
std::span<const Setting> activeTable = kSettings;
}  // namespace

// The old view is saved before the body replaces it. Nested scopes must therefore end in reverse
// order, or an outer table would be put back too early.
ScopedSettingsTable::ScopedSettingsTable(std::span<const Setting> table) : previous_(activeTable) {
  activeTable = table;
}

ScopedSettingsTable::~ScopedSettingsTable() {
  activeTable = previous_;
}

std::span<const Setting> programSettingsTable() {
  return kSettings;
}

std::span<const Setting> settingsTable() {
  return activeTable;
}

// The id must have a row in the active table, since there is no result for a missing one. The
// reference points into that table and lasts as long as its storage.
const Setting& setting(SettingId id) {
  return *std::find_if(activeTable.begin(), activeTable.end(),
                       [id](const Setting& s) { return s.id == id; });
}

// Compares the row's bare name exactly, letter case included: "label" is found, but "label3" or
// "Label" gives nullptr. A caller has to split off the item number first.
const Setting* findSetting(std::string_view cliName) {
  const auto it = std::find_if(activeTable.begin(), activeTable.end(),
                               [cliName](const Setting& s) { return s.cliName == cliName; });
  return it == activeTable.end() ? nullptr : &*it;
}

// Does no range check: position 33 of a bar becomes 0, and an Entry position of -1 comes out as
// -1. For the switches any nonzero position counts as checked.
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

// Undoes deviceValueOf for values in range. Outside it the switches fold values together: a mute
// value of 7 gives position 0, which would go back to the device as 1.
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
  // Goes through the position so that an inverted switch reads correctly: mute's device value 0 is
  // position 1 and prints "on".
  if (s.isSwitch()) return positionOf(s, deviceValue) != 0 ? "on" : "off";
  if (!s.valueNames.empty()) return std::string(s.valueName(deviceValue).value_or(""));
  return std::to_string(deviceValue);
}

// One-digit settings look at `ones` alone and ignore `tens`. With anyAnswer the decoded number is
// returned unchecked, and positionOf then takes anything but 0 as unmuted; other rows return none
// outside min..max, as a backlight of 4 would with its range 5..60.
std::optional<int> answeredValue(const Setting& s, char tens, char ones) {
  const int v = s.digits == AnswerDigits::One ? DecodeDigit(ones) : DecodeTwoDigits(tens, ones);
  if (s.anyAnswer || s.inRange(v)) return v;
  return std::nullopt;
}

}  // namespace mlink
