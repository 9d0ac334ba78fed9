#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bus/settings_table.h"
#include "devices/device_table.h"
#include "devices/key_value_list.h"

namespace mlink {

// The whole installation in one JSON file: every device found on the bus with
// its settings and its name, so that a bus can be backed up before a firmware
// update or a device exchange, compared with the devices later, and restored.

inline constexpr std::string_view kInstallationFormat = "morvaline-link-installation";
inline constexpr int kInstallationVersion = 1;
// An amplifier whose state read could not tell its channel count.
inline constexpr int kUnknownChannels = 0;
// The name under which an unread channel count is listed as incomplete.
inline constexpr std::string_view kChannelsKey = "channels";

// One setting of a device as the file holds it: a source controller's the
// number "save to PC" writes for it (a bar's position), an amplifier's the
// fader position of a channel.
struct InstalledSetting {
  std::string key;  // "Level", "Label3", "Level2"
  int value = 0;
  bool operator==(const InstalledSetting&) const = default;
};

struct InstalledDevice {
  DeviceAddress address;
  std::string row;   // the device list's text
  std::string name;  // from the name list; empty when it has none
  int channels = 0;  // amplifiers: 2 or 4 (kUnknownChannels when unread); 0 for the other devices
  std::vector<InstalledSetting> settings;  // in the order of the file
  // Settings whose query was not acknowledged (or whose answer was no value),
  // and so are not in `settings`.
  std::vector<std::string> incomplete;
  // Fields of a later program that this one does not know: kept, not used.
  nlohmann::ordered_json otherFields = nlohmann::ordered_json::object();
  nlohmann::ordered_json otherSettings = nlohmann::ordered_json::object();

  const InstalledSetting* find(std::string_view key) const;
};

struct Installation {
  std::string saved;                     // UTC, "2026-12-16T10:00:00Z"
  std::vector<InstalledDevice> devices;  // in discovery order
  // A backup that could not read everything and was kept all the same, under
  // a name of its own (backup --partial); its devices name their gaps.
  bool partial = false;
  nlohmann::ordered_json otherFields = nlohmann::ordered_json::object();

  const InstalledDevice* find(DeviceAddress address) const;
};

// One setting a device of a type has in the file, in the file's order: a
// source controller's sixteen configuration keys after "Type", an
// amplifier's channel levels.
struct InstallationKey {
  const Setting* setting;
  std::size_t item;
  std::string key;
};
std::vector<InstallationKey> installationKeys(DeviceType deviceType, int channels = kFourChannels);

// The value range a key of the file may hold; none for a key that a device of
// this type does not have.
struct KeyRange {
  int min;
  int max;
};
std::optional<KeyRange> installationKeyRange(DeviceType deviceType, std::string_view key);

// A file that was read, or why it cannot be used.
struct InstallationRead {
  std::optional<Installation> installation;
  std::string problem;  // what is wrong with the file, when it is refused
};

// Reads the text of an installation file. Refuses anything that is not this
// format, a later version, and any value a restore could not send.
InstallationRead parseInstallation(std::string_view text);
// The same for a file; a problem then names the file.
InstallationRead readInstallationFile(const std::filesystem::path& path);

// The file text: UTF-8 JSON, the settings in the order of their keys.
std::string installationText(const Installation& installation);
// Writes the file whole to a temporary and renames it over the old one.
// Returns a message that names the file when it failed.
std::optional<std::string> writeInstallationFile(const Installation& installation,
                                                 const std::filesystem::path& path);

// A source controller's entry as a configuration file's list ("Type" first,
// then the settings), as "restore from PC" would read it from a .cfg.
KeyValueList configurationOf(const InstalledDevice& device);

// Where a partial backup of `path` goes: "site.json" -> "site.partial.json".
std::filesystem::path partialBackupPath(const std::filesystem::path& path);

// "2026-12-16T10:00:00Z".
std::string utcTimestamp(std::chrono::system_clock::time_point when);

}  // namespace mlink
