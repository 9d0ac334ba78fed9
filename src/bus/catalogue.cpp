#include "bus/catalogue.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "bus/readings.h"
#include "bus/settings_table.h"

namespace mlink {
namespace {

std::vector<CatalogueEntry> buildCatalogue() {
  std::vector<CatalogueEntry> entries;
  // The readings are only ever queried; one that every kind has (the
  // status) is a row for each kind.
  for (const Reading& r : readingsTable()) {
    const auto min = static_cast<std::int8_t>(r.min);
    const auto max = static_cast<std::int8_t>(r.max);
    for (const DeviceKind& kind : deviceKinds()) {
      if (!r.of(kind.type)) continue;
      entries.push_back(
          {letterOf(kind.type), r.parameter, r.channels, ParamUse::Query, min, max, r.meaning});
    }
  }
  for (const Setting& s : settingsTable()) {
    const auto min = static_cast<std::int8_t>(s.min);
    const auto max = static_cast<std::int8_t>(s.max);
    if (s.setChannel != 0) {
      // Set on a channel of its own (the zone's "A"), queried on the item's.
      entries.push_back(
          {letterOf(s.type), s.parameter, s.queryChannels, ParamUse::Query, min, max, s.meaning});
      // The row lives in a static table, so its channel character outlives the view.
      entries.push_back({letterOf(s.type), s.parameter, std::string_view(&s.setChannel, 1),
                         ParamUse::Set, min, max, s.meaning});
    } else {
      entries.push_back({letterOf(s.type), s.parameter, s.queryChannels, ParamUse::QueryAndSet, min,
                         max, s.meaning});
    }
  }
  return entries;
}

}  // namespace

std::span<const CatalogueEntry> parameterCatalogue() {
  // Made again when a test has put other tables in place.
  static std::vector<CatalogueEntry> entries;
  static const void* madeFrom[3] = {};
  const void* now[3] = {settingsTable().data(), readingsTable().data(), deviceKinds().data()};
  if (entries.empty() || !std::equal(std::begin(now), std::end(now), std::begin(madeFrom))) {
    entries = buildCatalogue();
    std::copy(std::begin(now), std::end(now), std::begin(madeFrom));
  }
  return entries;
}

std::optional<CatalogueEntry> findCatalogueEntry(char type, char parameter, char channel,
                                                 bool isQuery) {
  for (const CatalogueEntry& e : parameterCatalogue()) {
    if (e.type != type || e.parameter != parameter) continue;
    if (e.channels.find(channel) == std::string_view::npos) continue;
    // A wrong direction only skips the row, because a split setting has its Set row after its
    // Query row. 'A', 't', '3' fits the "1234" row as a query; as a set it passes on.
    const bool fits = e.use == ParamUse::QueryAndSet ||
                      (isQuery ? e.use == ParamUse::Query : e.use == ParamUse::Set);
    if (fits) return e;
  }
  return std::nullopt;
}

}  // namespace mlink
