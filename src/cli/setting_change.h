#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "bus/settings_table.h"
#include "session/bus_session.h"

namespace mlink {

// One setting of "mlink set", checked against the device and its range.
struct SettingChange {
  const Setting* setting = nullptr;
  std::size_t item = 0;  // label 0..4, amplifier channel 0..3
  int value = 0;         // the device's own value; 0 or 1 for a switch
};

// The change that `args` (SETTING [N|CH] VALUE) asks of a device of type
// `type`, or a usage message.
std::variant<SettingChange, std::string> parseSettingChange(DeviceType type,
                                                            const std::vector<std::string>& args);

// Makes the change as the user would on the window (the control's position
// and its flag or code) and lets the poll cycle send it, for at most `ticks`
// ticks.
ChangeSent sendSettingChange(BusSession& session, const SettingChange& change, int ticks);

}  // namespace mlink
