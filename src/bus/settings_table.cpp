#include "bus/settings_table.h"

#include <algorithm>
#include <array>

#include "bus/bus_frame.h"

namespace mlink {
namespace {

inline constexpr int kBarTop = 33;  // the bars' and faders' range is 0..33

using enum SettingId;
using enum ControlMap;
using enum AnswerDigits;

constexpr std::array<Setting, 12> kSettings = {{
    // id, page, address, parameter, query channels, set channel, range, digits, control,
    // any answer, command line, file key, file order, read order, meaning
    {Source, 'Z', 'Z', 'S', "1", 'A', 0, 7, One, Same, false, "source", "Source", 0, 6,
     "selected source: inputs 1..5, External, Emergency, Paging"},
    {Level, 'Z', 'Z', 'L', "1", 'A', 0, kBarTop, Two, Bar, false, "level", "Level", 1, 7,
     "zone level"},
    {Mute, 'Z', 'Z', 'K', "1", 'A', 0, 1, One, InvertedSwitch, true, "mute", "Mute", 4, 8,
     "0 mutes, 1 unmutes"},
    {Mic, 'Z', 'Z', 'M', "1", 0, 0, kBarTop, Two, Bar, false, "mic", "Mic", 2, 9,
     "microphone level (MIC)"},
    {Pgm, 'Z', 'Z', 'M', "2", 0, 0, kBarTop, Two, Bar, false, "pgm", "Pgm", 3, 10,
     "programme level (PGM)"},
    {Label, 'Z', 'Z', 'T', "12345", 0, 0, 32, Two, Same, false, "label", "Label", 5, 0,
     "source label of input 1..5: an index in the label list"},
    {Backlight, 'Z', 'Z', 'C', "1", 0, 5, 60, Two, Same, false, "backlight", "Z-Backlight", 6, 1,
     "backlight"},
    {Ir, 'Z', 'Z', 'C', "2", 0, 0, 1, One, Switch, false, "ir", "Z-IR", 7, 2, "enable IR"},
    {Paging, 'Z', 'Z', 'C', "3", 0, 0, 1, One, Switch, false, "paging", "Z-Page", 8, 3,
     "enable Paging"},
    {RemoteBacklight, 'Z', 'R', 'C', "1", 0, 5, 60, Two, Same, false, "remote-backlight",
     "R-Backlight", 9, 4, "backlight of the zone's wall remote"},
    {RemoteIr, 'Z', 'R', 'C', "2", 0, 0, 1, One, Switch, false, "remote-ir", "R-IR", 10, 5,
     "enable IR of the zone's wall remote"},
    {AmpLevel, 'A', 'A', 'L', "1234", 0, 0, kBarTop, Two, Same, false, "amp-level", "Level", -1, 0,
     "level of channel A..D"},
}};

}  // namespace

std::string Setting::keyOf(std::size_t item) const {
  std::string key(fileKey);
  if (numbered()) key += std::to_string(item + 1);
  return key;
}

std::string Setting::cliNameOf(std::size_t item) const {
  std::string name(cliName);
  if (numbered()) name += (id == SettingId::AmpLevel ? "-" : "") + std::to_string(item + 1);
  return name;
}

std::span<const Setting> settingsTable() {
  return kSettings;
}

const Setting& setting(SettingId id) {
  return *std::find_if(kSettings.begin(), kSettings.end(),
                       [id](const Setting& s) { return s.id == id; });
}

const Setting* findSetting(std::string_view cliName) {
  const auto it = std::find_if(kSettings.begin(), kSettings.end(),
                               [cliName](const Setting& s) { return s.cliName == cliName; });
  return it == kSettings.end() ? nullptr : &*it;
}

int deviceValueOf(const Setting& s, int position) {
  switch (s.map) {
    case ControlMap::Bar:
      return kBarTop - position;
    case ControlMap::InvertedSwitch:
      return position ? 0 : 1;
    case ControlMap::Switch:
      return position ? 1 : 0;
    case ControlMap::Same:
      break;
  }
  return position;
}

int positionOf(const Setting& s, int deviceValue) {
  switch (s.map) {
    case ControlMap::Bar:
      return kBarTop - deviceValue;
    case ControlMap::InvertedSwitch:
      return deviceValue == 0 ? 1 : 0;
    case ControlMap::Switch:
      return deviceValue == 1 ? 1 : 0;
    case ControlMap::Same:
      break;
  }
  return deviceValue;
}

std::optional<int> answeredValue(const Setting& s, char tens, char ones) {
  const int v = s.digits == AnswerDigits::One ? DecodeDigit(ones) : DecodeTwoDigits(tens, ones);
  if (s.anyAnswer || s.inRange(v)) return v;
  return std::nullopt;
}

}  // namespace mlink
