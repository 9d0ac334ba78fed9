/*
 * Stores the text of a name box under the selected device's type and index, such as "Z0".
 */
#include "devices/device_naming.h"

namespace mlink {

void NameDevice(KeyValueList& names, const DeviceTable& table, const DeviceList& list,
                std::string_view text) {
  if (text.empty()) return;
  const std::optional<DeviceAddress> device = SelectedDevice(table, list.selectedRow);
  if (!device) return;
  names.store(device->key(), text);
}

}  // namespace mlink
