#include "bus/catalogue.h"

#include <array>
#include <vector>

#include "bus/settings_table.h"
#include "link/hex_text.h"

namespace mlink {
namespace {

// Parameters that are only read: presence probes, status, measurements.
constexpr std::array<CatalogueEntry, 5> kReadOnly = {{
    {'Z', 's', "1", ParamUse::Query, 0, 99, "state code (presence probe of discovery)"},
    {'A', 's', "1", ParamUse::Query, 0, 99, "presence probe of discovery"},
    {'A', 't', "1234", ParamUse::Query, 0, 99, "temperature of channel A..D"},
    {'A', 'v', "1234", ParamUse::Query, 0, 99, "meter of channel A..D"},
    {'S', 's', "1", ParamUse::Query, 0, 99, "presence probe of discovery"},
}};

std::vector<CatalogueEntry> buildCatalogue() {
  std::vector<CatalogueEntry> entries(kReadOnly.begin(), kReadOnly.end());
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
  static const std::vector<CatalogueEntry> entries = buildCatalogue();
  return entries;
}

std::string temperatureText(char tens, char ones) {
  std::string text;
  appendLogByte(text, static_cast<std::uint8_t>(tens));
  appendLogByte(text, static_cast<std::uint8_t>(ones));
  return text + " °C";
}

std::optional<CatalogueEntry> findCatalogueEntry(char type, char parameter, char channel,
                                                 bool isQuery) {
  for (const CatalogueEntry& e : parameterCatalogue()) {
    if (e.type != type || e.parameter != parameter) continue;
    if (e.channels.find(channel) == std::string_view::npos) continue;
    const bool fits = e.use == ParamUse::QueryAndSet ||
                      (isQuery ? e.use == ParamUse::Query : e.use == ParamUse::Set);
    if (fits) return e;
  }
  return std::nullopt;
}

}  // namespace mlink
