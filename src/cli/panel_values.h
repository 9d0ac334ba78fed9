#pragma once

#include <string>
#include <utility>
#include <vector>

#include "control/main_window_model.h"
#include "control/poll_state.h"
#include "devices/device_table.h"

namespace mlink {

using PanelValues = std::vector<std::pair<std::string, std::string>>;

// What the page of a device shows, as key=value pairs named like the settings
// of "mlink set" and in the devices' own values (a level of 20 is the bus
// value 20, not a bar position).
PanelValues panelValues(const MainWindowModel& model, const PollState& poll, DeviceAddress device);

// The pairs of `now` whose value differs from `before` (or that `before`
// lacks), in the order of `now`.
PanelValues changedValues(const PanelValues& before, const PanelValues& now);

}  // namespace mlink
