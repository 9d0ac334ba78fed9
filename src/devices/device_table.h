#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bus/device_address.h"

// Qt defines `slots` as a macro for its own use; keep it away from the
// table's member when a Qt header came first.
#pragma push_macro("slots")
#undef slots

namespace mlink {

inline constexpr std::size_t kDeviceTableSlots = 33;
// Discovery stops once the table holds more devices than this, so two slots
// always stay free.
inline constexpr std::uint8_t kDeviceCountLimit = 30;

// The addresses of the devices found by the last discovery, in the order
// found. Row r of the device list shows slot r.
struct DeviceTable {
  std::array<DeviceAddress, kDeviceTableSlots> slots{};
  std::uint8_t count = 0;

  void clear() {
    slots.fill(DeviceAddress{});
    count = 0;
  }
};

// The rows of the device list and which one is selected (-1: none).
struct DeviceList {
  std::vector<std::string> rows;
  int selectedRow = -1;
  bool operator==(const DeviceList&) const = default;
};

// The device of the selected row; none when no valid row is selected.
std::optional<DeviceAddress> SelectedDevice(const DeviceTable& table, int selectedRow);

// The fixed text of a device's row in the device list.
std::string deviceRowText(DeviceAddress address);

}  // namespace mlink

#pragma pop_macro("slots")
