#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "monitor/monitor_record.h"

namespace mlink {

// What `mlink history` prints of a history's records. Their texts come from
// a file that anyone may have written: a text that is not UTF-8 is shown
// with \xNN for each stray byte (and the plain lines show control
// characters so too), so no writer meets bytes it cannot take and no line
// is split or forged.

enum class HistoryTable : std::uint8_t {
  Lines,  // "TIME DEVICE QUANTITY CHANNEL VALUE" and "TIME TEXT"
  Csv,    // time,device,record,channel,value,text, through the one CSV writer
};

// Samples and events in one list by time, as they happened; each line ends
// with a line feed, the CSV table starts with its header.
std::string historyTable(const std::vector<Sample>& samples,
                         const std::vector<MonitorEvent>& events, HistoryTable table);

nlohmann::json sampleJson(const Sample& sample);
nlohmann::json eventJson(const MonitorEvent& event);
// {"samples": [...], "events": [...]}, indented by two.
std::string historyJson(const std::vector<Sample>& samples,
                        const std::vector<MonitorEvent>& events);

// A JSON document as text, whatever its strings hold: never throws.
std::string jsonText(const nlohmann::json& document, int indent = -1);

}  // namespace mlink
