#include "devices/device_table.h"

namespace mlink {

std::optional<DeviceAddress> SelectedDevice(const DeviceTable& table, int selectedRow) {
  // Rows and valid slots correspond one to one; the check only guards against
  // a caller that got out of step, so that it can never read a stale slot.
  if (selectedRow < 0 || selectedRow >= table.DeviceCount) return std::nullopt;
  return table.slots[static_cast<std::size_t>(selectedRow)];
}

std::string deviceRowText(DeviceAddress address) {
  const bool digit = address.index >= '0' && address.index <= '9';
  switch (address.type) {
    case 'Z': {
      // Source controllers are known by zone letters A..H.
      const char zone = (address.index >= '0' && address.index <= '7')
                            ? static_cast<char>('A' + (address.index - '0'))
                            : '?';
      return std::string("Source Control Z-") + zone;
    }
    case 'A':
      return "Amplifier A" + (digit ? std::string(1, address.index) : std::string("?"));
    case 'S':
      return "Sequencer S" + (digit ? std::string(1, address.index) : std::string("?"));
    default:
      return address.key();
  }
}

}  // namespace mlink
