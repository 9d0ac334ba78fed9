#pragma once

#include <string_view>

#include "devices/device_table.h"
#include "devices/key_value_list.h"

namespace mlink {

// A name box changed: the text becomes the stored name of the selected
// device. Nothing happens without a selected device or for an empty text, so
// clearing a box never erases a name.
void NameDevice(KeyValueList& names, const DeviceTable& table, const DeviceList& list,
                std::string_view text);

}  // namespace mlink
