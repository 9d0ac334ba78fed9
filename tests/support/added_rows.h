// Rows that the program's own tables do not have, each added in a test and
// nowhere else: an amplifier's bass (a setting), an amplifier's power (a
// reading) and a paging station (a device kind), with the simulated devices
// that answer them.
#pragma once

#include <vector>

#include "bus/device_kinds.h"
#include "bus/readings.h"
#include "bus/settings_table.h"
#include "sim/default_scenario.h"
#include "sim/scenario.h"
#include "sim/sim_device.h"

namespace mlink::test {

// Ids and letters the program's own tables do not use.
inline constexpr auto kBass = static_cast<SettingId>(200);
inline constexpr auto kChime = static_cast<SettingId>(201);
inline constexpr auto kPower = static_cast<ReadingId>(200);
inline constexpr auto kPagingStation = static_cast<DeviceType>('P');

inline std::vector<Setting> tableWithBass() {
  std::vector<Setting> table(programSettingsTable().begin(), programSettingsTable().end());
  table.push_back({.id = kBass,
                   .deviceType = DeviceType::Amplifier,
                   .type = DeviceType::Amplifier,
                   .parameter = 'B',
                   .queryChannels = "1234",
                   .min = 0,
                   .max = 24,
                   .digits = AnswerDigits::Two,
                   .map = ControlMap::Same,
                   .cliName = "amp-bass",
                   .fileKey = "Bass",
                   .readOrder = 1,
                   .changes = Changes::Live,
                   .sendOrder = 1,
                   .meaning = "bass of channel A..D"});
  return table;
}

// The paging station's one setting: the level of its chime, 0..9.
inline std::vector<Setting> tableWithChime() {
  std::vector<Setting> table(programSettingsTable().begin(), programSettingsTable().end());
  table.push_back({.id = kChime,
                   .deviceType = kPagingStation,
                   .type = kPagingStation,
                   .parameter = 'V',
                   .queryChannels = "1",
                   .min = 0,
                   .max = 9,
                   .digits = AnswerDigits::One,
                   .map = ControlMap::Same,
                   .cliName = "chime",
                   .fileKey = "Chime",
                   .readOrder = 0,
                   .changes = Changes::Live,
                   .sendOrder = 0,
                   .meaning = "chime level of a paging station"});
  return table;
}

inline std::vector<Reading> readingsWithPower() {
  std::vector<Reading> table(programReadingsTable().begin(), programReadingsTable().end());
  table.push_back({.id = kPower,
                   .deviceType = DeviceType::Amplifier,
                   .parameter = 'p',
                   .channels = "1234",
                   .form = ReadingForm::Number,
                   .name = "Power",
                   .historyName = "power",
                   .metricName = "morvaline_amplifier_power_watts",
                   .metricHelp = "The power an amplifier channel answered last, in watts.",
                   .meaning = "output power of channel A..D",
                   .polled = true});
  return table;
}

inline std::vector<DeviceKind> kindsWithPagingStation() {
  std::vector<DeviceKind> kinds(programDeviceKinds().begin(), programDeviceKinds().end());
  kinds.push_back({.type = kPagingStation,
                   .words = "a paging station",
                   .plural = "paging stations",
                   .rowText = "Paging station P",
                   .index = IndexShown::Digit,
                   .metricType = "paging_station",
                   .page = Page::Status});
  return kinds;
}

// The demo bus without its panels' reports; its amplifiers answer the bass
// (12..15 on channels 1..4) and the power (40..43).
inline sim::Scenario demoWithBassAndPower() {
  sim::Scenario s = sim::defaultScenario();
  s.reports.clear();
  for (sim::DeviceConfig& d : s.devices) {
    if (auto* amp = std::get_if<sim::AmplifierConfig>(&d.settings)) {
      amp->channelSettings.push_back({'B', 0, 24, {12, 13, 14, 15}});
      amp->channelSettings.push_back({'p', 0, 99, {40, 41, 42, 43}});
    }
  }
  return s;
}

// A paging station on the simulated bus: it answers its status query and
// its chime level (4 at the start) on channel 1.
class SimPagingStation final : public sim::SimDevice {
 public:
  explicit SimPagingStation(char index) : SimDevice(letterOf(kPagingStation), index) {}
  sim::DeviceReply handle(const sim::DeviceRequest& request, std::int64_t) override {
    if (request.channel != '1') return sim::DeviceReply::refuse(sim::Refusal::InvalidChannel);
    if (request.parameter == 'V') return sim::querySet(request, chime, 0, 9);
    if (request.parameter != 's' || !request.isQuery()) {
      return sim::DeviceReply::refuse(sim::Refusal::NotSupported);
    }
    return sim::statusReply("07");
  }
  int chime = 4;
};

}  // namespace mlink::test
