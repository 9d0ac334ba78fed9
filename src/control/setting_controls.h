#pragma once

#include <cstddef>

#include "bus/settings_table.h"
#include "control/main_window_model.h"

namespace mlink {

// The control that shows a setting: its position as the panels and the
// configuration dialog hold it (a bar's position, 1 for a checked box, an
// index in a list).
int controlPosition(const MainWindowModel& model, SettingId id, std::size_t item);
void setControlPosition(MainWindowModel& model, SettingId id, std::size_t item, int position);

// How many entries the list of an Entry setting's control has.
int entryCount(const MainWindowModel& model, SettingId id);
// The source selector names its inputs after their labels: a label the device
// gave, or that went out to it, renames its input.
void nameSourceEntry(MainWindowModel& model, SettingId id, std::size_t item, int position);

// The device's value that the control shows.
inline int controlDeviceValue(const MainWindowModel& model, const Setting& s, std::size_t item) {
  return deviceValueOf(s, controlPosition(model, s.id, item));
}

}  // namespace mlink
