/*
 * Turns the state of a simulated bus into JSON and writes it to a file. busTruth() walks the
 * scenario's device list, finds each device on the bus by type and index, builds its entry from
 * the live state and adds its status history. writeTruthFile() prints that result and hands it to
 * replaceFileAtomically(). Nothing here advances the bus, so the caller brings it to the wanted
 * time first, as SimLink::bus() does.
 */
#include "sim/truth.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "system/file_io.h"

namespace mlink::sim {
namespace {

using nlohmann::json;

// Bounds of what an amplifier's temperature and meter functions give over
// any run (see Amplifier): the warm-up and the wobble, the meter's swing.
constexpr int kTemperatureBelow = 1;
constexpr int kTemperatureAbove = 7;
constexpr int kMeterSwing = 12;

json sourceController(const SourceControllerConfig& s, const WallRemote* remote) {
  json z = {
      {"status", s.status}, {"source", s.source}, {"level", s.level},   {"muted", s.muted},
      {"mic", s.mic},       {"pgm", s.pgm},       {"labels", s.labels}, {"backlight", s.backlight},
      {"ir", s.ir},         {"paging", s.paging}};
  if (remote) z["remote"] = {{"backlight", remote->state().backlight}, {"ir", remote->state().ir}};
  return z;
}

json amplifier(const Amplifier& a, std::int64_t sinceStartMs) {
  const AmplifierConfig& s = a.state();
  json levels = json::array();
  json temperatures = json::array();
  json temperatureRange = json::array();
  json meters = json::array();
  json meterRange = json::array();
  // However large `channels` is, at most four entries go out; the count itself is returned uncut.
  for (int c = 0; c < s.channels && c < 4; ++c) {
    const auto i = static_cast<std::size_t>(c);
    levels.push_back(s.levels[i]);
    temperatures.push_back(a.temperature(c, sinceStartMs));
    // A stored temperature of 95 gives 94 to 99: 102 is cut to what two digits can hold.
    temperatureRange.push_back({std::max(0, s.temperatures[i] - kTemperatureBelow),
                                std::min(99, s.temperatures[i] + kTemperatureAbove)});
    meters.push_back(a.meter(c, sinceStartMs));
    // Each level step lowers the middle by 2: level 10 gives 70 and so 58 to 82; level 0 gives 90
    // and so 78 to 99.
    const int base = 90 - 2 * s.levels[i];
    meterRange.push_back({std::max(0, base - kMeterSwing), std::min(99, base + kMeterSwing)});
  }
  return {{"status", s.status},
          {"channels", s.channels},
          {"levels", levels},
          {"temperatures", temperatures},
          {"temperatureRange", temperatureRange},
          {"meters", meters},
          {"meterRange", meterRange}};
}

}  // namespace

// The device's last own changes of its status, oldest first: [ms, from, to].
json statusChanges(const SimBus& bus, char type, char index) {
  // Starts as an array so that a device without changes gives [] and not null.
  json changes = json::array();
  for (const SimBus::StatusChange& c : bus.statusChanges(type, index))
    changes.push_back({c.atMs, c.from, c.to});
  return changes;
}

json busTruth(SimBus& bus) {
  json devices = json::object();
  const std::int64_t since = bus.sinceStartMs();
  // A device added with addDevice() is not in this list and gets no entry.
  for (const DeviceConfig& d : bus.scenario().devices) {
    const std::string address{d.type, d.index};
    switch (d.type) {
      case 'Z':
        if (const SourceController* z = bus.sourceController(d.index)) {
          devices[address] = sourceController(z->state(), bus.wallRemote(d.index));
        }
        break;
      case 'A':
        if (const Amplifier* a = bus.amplifier(d.index)) devices[address] = amplifier(*a, since);
        break;
      case 'S':
        if (PowerSequencer* s = bus.powerSequencer(d.index)) {
          devices[address] = {{"status", s->state().status}};
        }
        break;
      default:
        break;
    }
    // Indexing a missing key would create it, leaving an entry with nothing but a history for a
    // device that was skipped above.
    if (devices.contains(address)) {
      devices[address]["statusChanges"] = statusChanges(bus, d.type, d.index);
    }
  }
  return {{"sinceStartMs", since}, {"devices", devices}};
}

bool writeTruthFile(SimBus& bus, const std::string& path, std::string& error) {
  const std::string text = busTruth(bus).dump(2) + '\n';
  // A FIFO or character device at `path` is written into directly, without temporary or rename.
  if (const std::optional<std::string> problem = replaceFileAtomically(
          path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
    error = path + ": cannot write (" + *problem + ")";
    return false;
  }
  return true;
}

}  // namespace mlink::sim
