#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bus/device_address.h"
#include "bus/device_kinds.h"

namespace mlink {

// The backlight fields' value before a device gives one: shown as blank.
inline constexpr int kBacklightInitial = 10;

// Every setting a technician can see and change. The ids name the control
// that shows the setting (control/setting_controls.h binds them).
enum class SettingId : std::uint8_t {
  Source,
  Level,
  Mute,
  Mic,
  Pgm,
  Label,
  Backlight,
  Ir,
  Paging,
  RemoteBacklight,
  RemoteIr,
  AmpLevel,
};

// One item of a setting: label 3, amplifier channel 2 (items count from 0).
struct SettingRef {
  SettingId id;
  std::size_t item = 0;
  auto operator<=>(const SettingRef&) const = default;
};

// How the position of the setting's control relates to the device's value.
enum class ControlMap : std::uint8_t {
  Same,            // the position is the value
  Entry,           // the position is the value, an entry of a list; -1 chooses none
  Bar,             // a bar shows 33 minus the value (the loudest at the top)
  Switch,          // a check box: checked is 1, unchecked 0
  InvertedSwitch,  // a check box: checked is 0 (mute: the device's 0 silences the zone)
};

// How a change of the setting waits for the poll cycle.
enum class Changes : std::uint8_t {
  Live,    // a panel's control: a report shows the device's value instead, a new selection drops it
  Dialog,  // the configuration dialog: waits across a selection, for the next source controller
};

// How an answered value is taken.
enum class AnswerDigits : std::uint8_t { One, Two };

// One row of the settings table: where a setting lives on the bus, its range,
// how its control shows it, and its names on the command line and in files.
struct Setting {
  SettingId id;
  DeviceType deviceType;           // the device whose page shows it
  DeviceType type;                 // the address it is sent to: that device, or its wall remote
  char parameter;                  // case-sensitive parameter letter
  std::string_view queryChannels;  // one character per item: "1", "12345", "1234"
  char setChannel = 0;             // the channel of a set; 0: the item's query channel
  int min;                         // range of the device's value
  int max;
  AnswerDigits digits;
  ControlMap map;
  bool anyAnswer = false;    // an acknowledged answer counts whatever its digit (mute)
  std::string_view cliName;  // "mlink set" and "mlink read": "level", "label N", "amp-level CH"
  std::string_view fileKey;  // configuration and installation files; numbered items add 1..N
  int fileOrder = -1;        // place in a configuration file, after "Type"; -1 none
  int readOrder;             // place in the state read of its device
  Changes changes;
  int sendOrder;  // the poll cycle sends the first waiting change: lowest first, then by item
  std::string_view meaning;
  // The position its control shows while the selected device has not given
  // the value: -1 chooses no entry of a list, a number field keeps a number
  // that the dialog shows as blank.
  int emptyPosition = 0;
  // Names of its values, when a value is an index in a list of names: the
  // command line takes and prints the name, a file's difference shows it.
  std::span<const std::string_view> valueNames = {};
  // A row whose list entries its items name: item N's value names entry N.
  std::optional<SettingId> namesEntriesOf = std::nullopt;
  // Entries of its list after the ones another row names; they come with
  // that row's state read.
  std::span<const std::string_view> moreEntries = {};
  // The position its control shows before any device gave a value; with
  // `initialByItem`, item N shows position N (inputs 1..5 named Line 1..5).
  int initialPosition = 0;
  bool initialByItem = false;

  std::size_t items() const { return queryChannels.size(); }
  bool numbered() const { return items() > 1; }
  char queryChannel(std::size_t item) const { return queryChannels[item]; }
  char channelToSet(std::size_t item) const { return setChannel ? setChannel : queryChannel(item); }
  // Where its frames go for `device`: the device, or the device's wall remote.
  DeviceAddress addressOn(DeviceAddress device) const {
    return {type == DeviceType::WallRemote ? DeviceType::WallRemote : device.type, device.index};
  }
  // Whether its items are its device's channels (an amplifier's A..D).
  bool hasChannels() const;
  bool isSwitch() const { return map == ControlMap::Switch || map == ControlMap::InvertedSwitch; }
  bool inRange(int value) const { return value >= min && value <= max; }
  // The name of a value, or none when the row names no values or has no
  // name for this one.
  std::optional<std::string_view> valueName(int value) const;
  // The value a name stands for, letter case ignored.
  std::optional<int> valueNamed(std::string_view name) const;
  int initialPositionOf(std::size_t item) const {
    return initialPosition + (initialByItem ? static_cast<int>(item) : 0);
  }
  // "Label3", "Level2", or the key itself for a setting with one item.
  std::string keyOf(std::size_t item) const;
  // "label3", "amp-level-2": an amplifier's items are its channels, named
  // with a hyphen like its temperatures and meters; other items without.
  std::string cliNameOf(std::size_t item) const;
  // A control's positions: a bar's 0..33, a box's 0 and 1, else the range.
  int lowestPosition() const;
  int highestPosition() const;
};

// The whole table, in the order "mlink read" lists the settings.
std::span<const Setting> settingsTable();
// The row of a setting; every id used comes from the table.
const Setting& setting(SettingId id);

// Puts another table in place of the program's own while it lives: a test
// adds a row and follows it through the program. Not for use across threads.
class ScopedSettingsTable {
 public:
  explicit ScopedSettingsTable(std::span<const Setting> table);
  ~ScopedSettingsTable();
  ScopedSettingsTable(const ScopedSettingsTable&) = delete;
  ScopedSettingsTable& operator=(const ScopedSettingsTable&) = delete;

 private:
  std::span<const Setting> previous_;
};
// The program's own table, for a test table to start from.
std::span<const Setting> programSettingsTable();
// By command-line name ("level", "amp-level").
const Setting* findSetting(std::string_view cliName);

// The one place where a control's position and the device's value meet.
int deviceValueOf(const Setting& s, int position);
int positionOf(const Setting& s, int deviceValue);

// A device's value as "mlink read" prints it: a switch as on or off, a value
// of a list of names by its name (empty when the list has none for it),
// anything else as the number.
std::string valueText(const Setting& s, int deviceValue);

// The value of an acknowledged answer, or none when it is out of the
// setting's range (a garbled answer decodes to 100 and is never in range).
std::optional<int> answeredValue(const Setting& s, char tens, char ones);

}  // namespace mlink
