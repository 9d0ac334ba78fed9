#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/installation_file.h"

namespace mlink {

enum class DifferenceKind : std::uint8_t {
  Changed,  // the device holds another value than the file (or the name list another name)
  Missing,  // in the file, not found on the bus
  New,      // found on the bus, not in the file
  Unread,   // the device did not answer the query of a setting
};

std::string_view differenceKindName(DifferenceKind kind);

struct InstallationDifference {
  DifferenceKind kind = DifferenceKind::Changed;
  DeviceAddress address;
  std::string key;  // Changed and Unread: "Level", "Label3", "name", "channels"
  // Changed: the two values as text; none where that side has no value (a
  // setting the file lacks). Names are texts, everything else numbers.
  std::optional<std::string> file;
  std::optional<std::string> device;
  bool numeric = true;

  bool operator==(const InstallationDifference&) const = default;
};

// What differs between a file and the installation as read from the bus now:
// the file's devices in file order (name, channel count, then each setting),
// then the devices the file does not know, in discovery order.
std::vector<InstallationDifference> compareInstallations(const Installation& file,
                                                         const Installation& bus);

// One tab-separated line: "changed\tZ0\tLevel\t13\t18", "missing\tA3",
// "new\tS5", "unread\tZ0\tR-IR".
std::string differenceLine(const InstallationDifference& difference);

}  // namespace mlink
