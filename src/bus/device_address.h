#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bus/device_kinds.h"

namespace mlink {

// The indexes discovery asks of every kind: '0'..'8'.
inline constexpr char kFirstDeviceIndex = '0';
inline constexpr char kLastDeviceIndex = '8';

// A device on the bus as bytes 1 and 2 (or 4 and 5) of a frame name it: its
// kind's letter and its index ('0'..'8' from discovery; a frame to every
// device of a kind has "A" there).
struct DeviceAddress {
  DeviceType type{' '};
  char index = ' ';

  constexpr DeviceAddress() = default;
  constexpr DeviceAddress(DeviceType t, char i) : type(t), index(i) {}
  // From the two letters a frame holds or a technician typed.
  constexpr DeviceAddress(char letter, char i) : type(static_cast<DeviceType>(letter)), index(i) {}

  // "Z3": the address as the program writes it everywhere.
  std::string key() const { return {letterOf(type), index}; }
  auto operator<=>(const DeviceAddress&) const = default;
};

// The index of a frame to every device of a kind.
inline constexpr char kEveryIndex = 'A';

// An address a technician or a file gives ("Z3", "A0", "S8"): a kind's letter
// and an index discovery asks; none for anything else.
std::optional<DeviceAddress> deviceAddressOf(std::string_view text);

}  // namespace mlink
