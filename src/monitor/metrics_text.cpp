/*
 * Renders one snapshot of the monitor and the bus counters as Prometheus text. metricsText() goes
 * from the link and monitor gauges through the devices and their channels to the bus counters,
 * appending each line to a single Exposition, whose text it hands out at the end. The format wants
 * a family's HELP and TYPE lines before its samples and those samples together, so each metric
 * makes its own pass over the devices.
 */
#include "monitor/metrics_text.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "bus/readings.h"
#include "link/hex_text.h"

namespace mlink {
namespace {

// A label value as the text format takes it: UTF-8 (a byte that is not,
// from a state text or a name of another encoding, as \xNN), backslash,
// quote and line feed escaped.
std::string escaped(const std::string& value) {
  std::string out;
  // utf8Text() runs before the escaping, so a backslash it writes is doubled too: a byte 0xFF
  // becomes \xFF and leaves here as \\xFF. In the other order that backslash would stay single,
  // and the format knows no \x escape.
  for (char c : utf8Text(value)) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string typeName(DeviceType type) {
  const DeviceKind* kind = deviceKind(type);
  return std::string(kind ? kind->metricType : "unknown");
}

class Exposition {
 public:
  void family(const std::string& name, const char* type, const char* help) {
    text_ += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  void sample(const std::string& name, const std::string& labels, std::int64_t value) {
    // Without labels the braces are left out: "name 1", against "name{device="A1"} 1". No
    // timestamp is written, so the scraper dates the value itself.
    text_ += name + (labels.empty() ? "" : "{" + labels + "}") + " " + std::to_string(value) + "\n";
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

std::string deviceLabel(const DeviceHealth& d) {
  return "device=\"" + d.address.key() + "\"";
}

}  // namespace

std::string metricsText(const MetricsSnapshot& m) {
  Exposition e;
  e.family("morvaline_link_up", "gauge", "Whether the link to the bus interface is up.");
  e.sample("morvaline_link_up", "", m.linkUp ? 1 : 0);
  e.family("morvaline_monitor_enabled", "gauge",
           "Whether the installation monitor is switched on.");
  e.sample("morvaline_monitor_enabled", "", m.monitoring ? 1 : 0);
  e.family("morvaline_monitor_rounds_total", "counter",
           "Rounds of the monitor over every discovered device.");
  e.sample("morvaline_monitor_rounds_total", "", static_cast<std::int64_t>(m.rounds));
  e.family("morvaline_alarm_active", "gauge",
           "Whether any amplifier channel is above its temperature threshold.");
  e.sample("morvaline_alarm_active", "", m.alarm ? 1 : 0);

  // What is not known is not exposed: a device's series are absent while
  // the link is lost and until the monitor's first probe of it has ended
  // (after a comeback too), rather than a 0 that says "down" or the last
  // value before the loss.
  const auto known = [&m](const DeviceHealth& d) { return m.linkUp && d.checked; };
  e.family("morvaline_device_up", "gauge",
           "Whether the device answered the monitor's last presence probes; absent while the "
           "link is lost and before its first probe.");
  // One missed probe leaves a device that was answering at 1; the second in a row turns it to 0. A
  // device that has not answered yet is 0 from its first missed probe. A refused query counts as
  // an answer.
  for (const DeviceHealth& d : m.devices) {
    if (!known(d)) continue;
    e.sample("morvaline_device_up", deviceLabel(d) + ",type=\"" + typeName(d.address.type) + "\"",
             d.answering ? 1 : 0);
  }
  e.family("morvaline_device_state_info", "gauge",
           "The state code a device answered last, with a source controller's text and colour "
           "class; always 1.");
  for (const DeviceHealth& d : m.devices) {
    // A device that has only refused its status query is up but has no code, so it gets a sample
    // above and none here. The code is a label: when it changes, a new series starts and the old
    // one ends.
    if (d.stateCode.empty() || !known(d)) continue;
    // Worked out from the code, not taken from the colour the device keeps: "7A" gives an empty
    // label even if an earlier code had a colour.
    const std::string colour =
        d.address.type == DeviceType::SourceController ? stateColourName(d.stateCode) : "";
    e.sample("morvaline_device_state_info",
             deviceLabel(d) + ",code=\"" + escaped(d.stateCode) + "\",text=\"" +
                 escaped(d.stateText) + "\",colour=\"" + colour + "\"",
             1);
  }
  const auto perChannel =
      [&](const std::string& name, const std::string& help, const Reading& of,
          const std::function<std::optional<int>(const DeviceHealth&, std::size_t)>& value) {
        e.family(name, "gauge", help.c_str());
        for (const DeviceHealth& d : m.devices) {
          if (!of.of(d.address.type) || !m.linkUp) continue;
          // A negative count is taken as none, since the cast alone would make it huge.
          const auto channels = static_cast<std::size_t>(std::max(d.channels, 0));
          for (std::size_t c = 0; c < channels && c < of.channels.size(); ++c) {
            // No value means the channel is not known, and it gets no line rather than a 0.
            if (const std::optional<int> v = value(d, c)) {
              e.sample(name, deviceLabel(d) + ",channel=\"" + std::to_string(c + 1) + "\"", *v);
            }
          }
        }
      };
  // A gauge per reading that has a metric, each channel a sample.
  for (const Reading& r : readingsTable()) {
    if (r.metricName.empty()) continue;
    perChannel(std::string(r.metricName), std::string(r.metricHelp), r,
               [&r](const DeviceHealth& d, std::size_t c) { return d.reading(r.id, c); });
  }
  perChannel("morvaline_amplifier_over_threshold",
             "Whether an amplifier channel is above its temperature threshold.",
             reading(ReadingId::Temperature),
             [](const DeviceHealth& d, std::size_t c) -> std::optional<int> {
               // The hot flag outlives its reading when the link is lost, so the reading is asked
               // for first. The flag also follows the hysteresis: with a threshold of 70 it is set
               // at 71 and cleared at 68, not at 69.
               if (!d.reading(ReadingId::Temperature, c)) return std::nullopt;
               return d.hot[c] ? 1 : 0;
             });
  e.family("morvaline_amplifier_temperature_threshold_celsius", "gauge",
           "The temperature above which an amplifier channel raises an alarm.");
  // The threshold is a setting, not something read from the bus, so it is exposed while the link
  // is down too.
  for (const DeviceHealth& d : m.devices) {
    if (d.address.type == DeviceType::Amplifier)
      e.sample("morvaline_amplifier_temperature_threshold_celsius", deviceLabel(d), d.threshold);
  }

  const auto counter = [&](const char* name, const char* help, std::uint64_t value) {
    e.family(name, "counter", help);
    e.sample(name, "", static_cast<std::int64_t>(value));
  };
  counter("morvaline_bus_exchanges_total", "Requests that went out on the bus.", m.bus.exchanges);
  counter("morvaline_bus_answered_total", "Requests the addressed device acknowledged.",
          m.bus.answered);
  counter("morvaline_bus_refused_total", "Requests the addressed device refused.", m.bus.refused);
  counter("morvaline_bus_timeouts_total", "Requests that nothing answered.", m.bus.timeouts);
  counter("morvaline_bus_bad_answers_total", "Requests whose answer did not fit or was unclear.",
          m.bus.badAnswers);
  counter("morvaline_bus_frames_not_the_answer_total",
          "Frames heard during exchanges that were not their answer.", m.bus.notTheAnswer);
  counter("morvaline_bus_repeated_queries_total",
          "Queries asked again because the answer was not clear.", m.bus.repeated);
  return e.take();
}

}  // namespace mlink
