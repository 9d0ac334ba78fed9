#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bus/bus_transaction.h"
#include "bus/settings_table.h"
#include "control/main_window_model.h"
#include "control/state_read.h"
#include "devices/device_table.h"
#include "devices/key_value_list.h"

namespace mlink {

// A configuration file's first key and its value: the settings of a source
// controller. The installation file marks its source controllers the same way.
inline constexpr const char* kTypeKey = "Type";
inline constexpr const char* kZoneType = "Z";

// The value a configuration file holds for a setting's control: the position
// of a bar, the device's value of everything else.
int configurationValue(const MainWindowModel& model, const Setting& s, std::size_t item);

// The keys of a configuration file whose values the state read did not get
// from the device (all of them when it read no source controller).
std::vector<std::string> unreadConfigurationKeys(const StateReadResult& read);

// The keys of a configuration file whose controls hold no value of the
// device: marked as not read (neither read nor set since the device was
// selected), or a list with no entry chosen. A file with them would hold
// values that are nobody's, and that a restore refuses.
std::vector<std::string> unsavedConfigurationKeys(const MainWindowModel& model);
// Why the controls of `device` cannot be saved now (the keys above, named);
// none when they can.
std::optional<std::string> saveRefusal(const MainWindowModel& model,
                                       const std::optional<DeviceAddress>& device);

// Sets the sixteen keys of a configuration file in the working list from the
// controls: present keys keep their place, missing ones are added at the end.
void setConfigurationKeys(const MainWindowModel& model, KeyValueList& working);

// Writes the working list as a configuration file (CR LF lines, replaced
// atomically). Returns a message that names the file when it failed.
std::optional<std::string> writeConfigurationFile(KeyValueList& working,
                                                  const std::filesystem::path& path);

enum class RestoreStatus : std::uint8_t {
  Restored,     // every row shown and sent
  NotZoneFile,  // "Type" is not exactly "Z": nothing shown or sent, no message
  CannotRead,   // the file could not be read: nothing sent
  Stopped,      // a row's value could not be taken: the rows before it were sent
};

struct RestoreResult {
  RestoreStatus status = RestoreStatus::Restored;
  std::string message;  // for CannotRead and Stopped: what the user must see
  int rowsSent = 0;
  std::vector<std::string> sentKeys;         // the keys of the rows sent, in order
  std::vector<std::string> notAcknowledged;  // keys of the rows the device did not acknowledge
};

// Replaces the working list with the file and then, row by row, shows each
// value in its control and sends it to the target source controller (and its
// wall remote), each row before the next is read.
RestoreResult restoreConfiguration(Bus& bus, MainWindowModel& model, KeyValueList& working,
                                   DeviceAddress target, const std::filesystem::path& path);

// The restore of a list already read: what restoreConfiguration does after
// reading the file. With `only`, just the rows of those keys are shown and
// sent (the others already hold the list's value), in the same order.
RestoreResult applyConfiguration(Bus& bus, MainWindowModel& model, const KeyValueList& working,
                                 DeviceAddress target,
                                 const std::vector<std::string>* only = nullptr);

}  // namespace mlink
