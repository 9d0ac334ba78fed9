// Feeds arbitrary bytes to the history's reader as the contents of a history
// file (through SQLite's in-memory deserialize, so no file is written), then
// prints what it read the three ways `mlink history` does. Whatever the file
// holds (another program's tables, texts in no encoding, impossible times),
// nothing may crash, the JSON must be valid UTF-8 JSON, and every CSV
// record must have its six fields.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "monitor/history_export.h"
#include "monitor/history_store.h"

namespace {

// The fields of each record of a CSV text, as RFC 4180 counts them.
bool everyRecordHasSixFields(const std::string& text) {
  int fields = 1;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == ',') ++fields;
    if (c == '\n') {
      if (fields != 6) return false;
      fields = 1;
    }
  }
  return !quoted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mlink::HistoryStore store;
  if (!store.openImage(std::span<const std::uint8_t>(data, size))) {
    if (store.error().empty() || store.error().find('\n') != std::string::npos) __builtin_trap();
    return 0;
  }
  const std::vector<mlink::Sample> samples = store.samples({});
  const std::vector<mlink::MonitorEvent> events = store.events({});
  for (const mlink::Sample& s : samples) {
    if (!mlink::recordTimeValid(s.timeMs)) __builtin_trap();
  }
  (void)mlink::historyTable(samples, events, mlink::HistoryTable::Lines);
  if (!everyRecordHasSixFields(mlink::historyTable(samples, events, mlink::HistoryTable::Csv))) {
    __builtin_trap();
  }
  if (!nlohmann::json::accept(mlink::historyJson(samples, events))) __builtin_trap();
  return 0;
}
