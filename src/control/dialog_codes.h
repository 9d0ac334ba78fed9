#pragma once

#include <cstddef>

#include "bus/settings_table.h"
#include "control/config_dialog_model.h"

namespace mlink {

// Whether a change the user made in the dialog waits to go out (its code
// shown, or queued behind the shown one) with the value the control holds;
// that value is the user's, not another device's.
bool dialogChangeWaits(const ConfigDialogModel& d, SettingId id, std::size_t item);

}  // namespace mlink
