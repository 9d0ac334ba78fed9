/*
 * Turns a history's samples and events into text, either as a merged table or as JSON. The table
 * walks both lists once, side by side, and so needs each already in time order. The JSON path
 * builds one object per record, keeps the two kinds in separate arrays and leaves the final text
 * to jsonText.
 */
#include "monitor/history_export.h"

#include <sstream>

#include "devices/csv_text.h"
#include "link/hex_text.h"

namespace mlink {
namespace {

// Default stream formatting keeps six significant digits: 21.123456 prints as 21.1235. The JSON
// takes the value itself, without this rounding.
std::string number(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

}  // namespace

std::string historyTable(const std::vector<Sample>& samples,
                         const std::vector<MonitorEvent>& events, HistoryTable table) {
  const bool csv = table == HistoryTable::Csv;
  std::string out;
  if (csv) out += "time,device,record,channel,value,text\n";
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < samples.size() || j < events.size()) {
    // On equal times the sample goes first: samples at 10 and 30 with events at 10 and 20 come out
    // as sample 10, event 10, event 20, sample 30. The size checks come before the indexing, so a
    // list that has run out is not read.
    const bool sampleFirst =
        j >= events.size() || (i < samples.size() && samples[i].timeMs <= events[j].timeMs);
    if (sampleFirst) {
      const Sample& s = samples[i++];
      const std::string time = utcText(s.timeMs);
      const std::string channel = std::to_string(s.channel);
      const std::string value = number(s.value);
      if (csv) {
        out += csvLine({time, s.device, quantityName(s.quantity), channel, value, ""});
      } else {
        out += time + ' ' + oneLineText(s.device) + ' ' + std::string(quantityName(s.quantity)) +
               ' ' + channel + ' ' + value;
      }
    } else {
      const MonitorEvent& e = events[j++];
      const std::string time = utcText(e.timeMs);
      if (csv) {
        // Channel and value stay empty so that the text lands in the sixth column, as in the
        // header.
        out += csvLine({time, e.device, eventKindName(e.kind), "", "", e.text});
      } else {
        out += time + ' ' + oneLineText(e.text);
      }
    }
    out += '\n';
  }
  return out;
}

nlohmann::json sampleJson(const Sample& s) {
  return {{"time", utcText(s.timeMs)},    {"timeMs", s.timeMs},
          {"device", utf8Text(s.device)}, {"quantity", quantityName(s.quantity)},
          {"channel", s.channel},         {"value", s.value}};
}

nlohmann::json eventJson(const MonitorEvent& e) {
  return {{"time", utcText(e.timeMs)},
          {"timeMs", e.timeMs},
          {"device", utf8Text(e.device)},
          {"event", eventKindName(e.kind)},
          {"text", utf8Text(e.text)}};
}

std::string historyJson(const std::vector<Sample>& samples,
                        const std::vector<MonitorEvent>& events) {
  // Explicit arrays make an empty history print [] instead of null.
  nlohmann::json s = nlohmann::json::array();
  nlohmann::json e = nlohmann::json::array();
  for (const Sample& x : samples) s.push_back(sampleJson(x));
  for (const MonitorEvent& x : events) e.push_back(eventJson(x));
  return jsonText(nlohmann::json{{"samples", s}, {"events", e}}, 2);
}

std::string jsonText(const nlohmann::json& document, int indent) {
  // Every string was made UTF-8 where it was put in; should one not be, it
  // is replaced rather than thrown at.
  return document.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace mlink
