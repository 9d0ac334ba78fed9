#include "bus/catalogue.h"

#include <array>

namespace mlink {
namespace {

constexpr std::array<CatalogueEntry, 20> kCatalogue = {{
    // Source controller
    {'Z', 's', "1", ParamUse::Query, 0, 99, "state code (presence probe of discovery)"},
    {'Z', 'S', "1", ParamUse::Query, 0, 7, "selected source"},
    {'Z', 'S', "A", ParamUse::Set, 0, 7, "select the source"},
    {'Z', 'L', "1", ParamUse::Query, 0, 33, "zone level"},
    {'Z', 'L', "A", ParamUse::Set, 0, 33, "set the zone level"},
    {'Z', 'K', "1", ParamUse::Query, 0, 1, "mute (0 muted)"},
    {'Z', 'K', "A", ParamUse::Set, 0, 1, "0 mutes, 1 unmutes"},
    {'Z', 'M', "1", ParamUse::QueryAndSet, 0, 33, "microphone level (MIC)"},
    {'Z', 'M', "2", ParamUse::QueryAndSet, 0, 33, "programme level (PGM)"},
    {'Z', 'T', "12345", ParamUse::QueryAndSet, 0, 32, "source label of input 1..5"},
    {'Z', 'C', "1", ParamUse::QueryAndSet, 5, 60, "backlight"},
    {'Z', 'C', "2", ParamUse::QueryAndSet, 0, 1, "enable IR"},
    {'Z', 'C', "3", ParamUse::QueryAndSet, 0, 1, "enable Paging"},
    // Wall remote of a source controller
    {'R', 'C', "1", ParamUse::QueryAndSet, 5, 60, "remote backlight"},
    {'R', 'C', "2", ParamUse::QueryAndSet, 0, 1, "remote enable IR"},
    // Amplifier
    {'A', 's', "1", ParamUse::Query, 0, 99, "presence probe of discovery"},
    {'A', 'L', "1234", ParamUse::QueryAndSet, 0, 33, "level of channel A..D"},
    {'A', 't', "1234", ParamUse::Query, 0, 99, "temperature of channel A..D"},
    {'A', 'v', "1234", ParamUse::Query, 0, 99, "meter of channel A..D"},
    // Power sequencer
    {'S', 's', "1", ParamUse::Query, 0, 99, "presence probe of discovery"},
}};

}  // namespace

std::span<const CatalogueEntry> parameterCatalogue() {
  return kCatalogue;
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

std::int8_t DecodeDigit(char c) {
  return (c >= '0' && c <= '9') ? static_cast<std::int8_t>(c - '0') : 100;
}

std::int8_t DecodeTwoDigits(char tens, char ones) {
  if (tens < '0' || tens > '9') return 100;
  if (ones < '0' || ones > '9') return 100;
  return static_cast<std::int8_t>((tens - '0') * 10 + (ones - '0'));
}

}  // namespace mlink
