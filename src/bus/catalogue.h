#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bus/bus_frame.h"

namespace mlink {

enum class ParamUse : std::uint8_t { Query, Set, QueryAndSet };

// One row of the device parameter catalogue: every address, parameter and
// channel the program uses, with its direction and value range, made from
// the table of readings (only ever queried) and the settings table.
struct CatalogueEntry {
  char type;                  // 'Z', 'R', 'A', 'S'
  char parameter;             // case-sensitive: 's' state, 'S' source, ...
  std::string_view channels;  // each character is one channel this row covers
  ParamUse use;
  std::int8_t min;  // range of the value sent or answered
  std::int8_t max;
  std::string_view meaning;
};

std::span<const CatalogueEntry> parameterCatalogue();

// The row that covers this exchange, or none when the program never makes it.
std::optional<CatalogueEntry> findCatalogueEntry(char type, char parameter, char channel,
                                                 bool isQuery);

}  // namespace mlink
