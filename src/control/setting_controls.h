#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bus/settings_table.h"
#include "control/main_window_model.h"

namespace mlink {

// The entries of a list control that another setting names (the source
// selector's inputs); none for a list whose entries stay as they are.
const std::vector<std::string>* controlEntries(const MainWindowModel& model, SettingId id);
std::vector<std::string>* controlEntries(MainWindowModel& model, SettingId id);
// How many entries the list of an Entry setting's control has.
int entryCount(const MainWindowModel& model, SettingId id);
// A value of a setting that names another's entries, which the device gave or
// which went out to it, renames the entry of its item.
void nameEntry(MainWindowModel& model, SettingId id, std::size_t item, int position);
// After the state read of a setting that names another's entries: the
// entries after the named ones are there.
void addMoreEntries(MainWindowModel& model, SettingId id);

// `valueText` of the value a control at `position` stands for (a bar's
// position 13 is the level 20): what "mlink read" prints and the window
// shows beside its bars.
std::string settingValueText(const Setting& s, int position);

// The device's value that the control shows.
inline int controlDeviceValue(const MainWindowModel& model, const Setting& s, std::size_t item) {
  return deviceValueOf(s, model.position({s.id, item}));
}

}  // namespace mlink
