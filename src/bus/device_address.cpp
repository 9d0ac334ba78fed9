/*
 * Parses a two-character device address against the table of kinds now in force.
 */
#include "bus/device_address.h"

namespace mlink {

std::optional<DeviceAddress> deviceAddressOf(std::string_view text) {
  if (text.size() != 2) return std::nullopt;
  const auto type = static_cast<DeviceType>(text[0]);
  // "R3" ends here: the wall remote has no row.
  if (deviceKind(type) == nullptr) return std::nullopt;
  if (text[1] < kFirstDeviceIndex || text[1] > kLastDeviceIndex) return std::nullopt;
  return DeviceAddress{type, text[1]};
}

}  // namespace mlink
