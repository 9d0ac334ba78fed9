// What the simulated devices truly hold, against what the program shows and
// stores: shared by the tests of busy and slow buses.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "bus/settings_table.h"
#include "bus/source_labels.h"
#include "sim/scenario.h"
#include "support/build_paths.h"

namespace mlink::test {

// A scenario of data/sim on the interface kind given.
inline sim::Scenario scenarioOn(const std::string& file, sim::InterfaceType kind) {
  std::string error;
  std::optional<sim::Scenario> s = sim::loadScenarioFile(sourceDir() + "/data/sim/" + file, error);
  if (!s) return {};
  s->interface.type = kind;
  return *s;
}

// The same as a file, for mlink-sim.
inline std::filesystem::path scenarioFileOn(const std::string& file, sim::InterfaceType kind,
                                            const std::filesystem::path& dir) {
  std::ifstream in(sourceDir() + "/data/sim/" + file);
  nlohmann::json j = nlohmann::json::parse(in);
  j["interface"]["kind"] = kind == sim::InterfaceType::Direct ? "direct" : "packet";
  const std::filesystem::path path = dir / file;
  std::ofstream(path) << j.dump(2);
  return path;
}

// Waits for mlink-sim to write its truth file (--truth: it renames a whole
// file into place on SIGUSR1 and at its end) and gives its devices.
inline std::optional<nlohmann::json> awaitTruthFile(const std::filesystem::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(path)) {
      std::ifstream in(path);
      return nlohmann::json::parse(in)["devices"];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// A states.txt that names every status code the scenarios use, so that a
// status shows as "code NN".
inline void writeStateTexts(const std::filesystem::path& dir) {
  std::ofstream out(dir / "states.txt", std::ios::binary);
  for (const char* code : {"00", "10", "21"}) out << code << "=code " << code << "\r\n";
}

// The device's value of a setting (the bus value), from busTruth()'s entry
// of that device.
inline int trueValue(const nlohmann::json& d, const Setting& s, std::size_t item) {
  switch (s.id) {
    case SettingId::Source:
      return d["source"];
    case SettingId::Level:
      return d["level"];
    case SettingId::Mute:
      return d["muted"].get<bool>() ? 0 : 1;
    case SettingId::Mic:
      return d["mic"];
    case SettingId::Pgm:
      return d["pgm"];
    case SettingId::Label:
      return d["labels"][item];
    case SettingId::Backlight:
      return d["backlight"];
    case SettingId::Ir:
      return d["ir"];
    case SettingId::Paging:
      return d["paging"];
    case SettingId::RemoteBacklight:
      return d["remote"]["backlight"];
    case SettingId::RemoteIr:
      return d["remote"]["ir"];
    case SettingId::AmpLevel:
      return d["levels"][item];
  }
  return -1;
}

// The device's value of what an installation (or configuration) file holds
// under a setting's key: the bars as their positions, the rest as it is.
inline int deviceValueOfFileValue(const Setting& s, int value) {
  return s.map == ControlMap::Bar ? deviceValueOf(s, value) : value;
}

// What mlink prints for a value of device `d` (type `type`) under `key`, or
// none for a key that is no setting.
inline std::optional<std::string> trueText(const nlohmann::json& d, char type,
                                           const std::string& key) {
  if (key == "status") return "code " + d["status"].get<std::string>();
  if (key == "channels") return std::to_string(d["channels"].get<int>());
  for (const Setting& s : settingsTable()) {
    if (letterOf(s.deviceType) != type) continue;
    for (std::size_t item = 0; item < s.items(); ++item) {
      if (s.cliNameOf(item) != key) continue;
      const int v = trueValue(d, s, item);
      if (s.isSwitch()) return positionOf(s, v) != 0 ? "on" : "off";
      if (s.id == SettingId::Label)
        return std::string(kSourceLabelNames[static_cast<std::size_t>(v)]);
      return std::to_string(v);
    }
  }
  return std::nullopt;
}

}  // namespace mlink::test
