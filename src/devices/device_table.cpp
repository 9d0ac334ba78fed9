#include "devices/device_table.h"

namespace mlink {

std::optional<DeviceAddress> SelectedDevice(const DeviceTable& table, int selectedRow) {
  // Rows and valid slots correspond one to one; the check only guards against
  // a caller that got out of step, so that it can never read a stale slot.
  if (selectedRow < 0 || selectedRow >= table.count) return std::nullopt;
  return table.slots[static_cast<std::size_t>(selectedRow)];
}

std::string deviceRowText(DeviceAddress address) {
  const DeviceKind* kind = deviceKind(address.type);
  if (kind == nullptr) return address.key();
  char shown = '?';
  switch (kind->index) {
    case IndexShown::Digit:
      if (address.index >= '0' && address.index <= '9') shown = address.index;
      break;
    case IndexShown::ZoneLetter:
      // Source controllers are known by zone letters A..H.
      if (address.index >= '0' && address.index <= '7') {
        shown = static_cast<char>('A' + (address.index - '0'));
      }
      break;
  }
  return std::string(kind->rowText) + shown;
}

}  // namespace mlink
