// A soak of the answer rule against the truth: mlink-sim (--pace) serves the
// busy and the slow bus (each on both interface kinds) behind a
// pseudo-terminal, and mlink (in this process, over the real serial code)
// runs watch on a zone and on an amplifier, then backup and verify, again and
// again. After each run mlink-sim writes its devices' true state (SIGUSR1),
// and every value mlink printed or stored is compared with it.
//
// Usage: bus_truth_soak_bench [SECONDS] [--no-pace]
//   SECONDS: default 600, shared by the four buses. --no-pace: the line takes
//   no time and devices answer at once (but for the delays of the scenario),
//   which leaves more room to a loaded machine than a paced 9600-baud line.
// Prints, per bus and in all: values compared, wrong values, phantom and
// missing devices, values unread, and the bus counters of the runs.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/installation_file.h"
#include "support/bus_truth.h"
#include "support/cli_runner.h"
#include "support/mlink_sim_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mlink::sim::InterfaceType;
using nlohmann::json;

struct Tally {
  long compared = 0;
  long wrong = 0;
  long phantom = 0;
  long missing = 0;
  long unread = 0;
  long runs = 0;
  std::map<std::string, long> counters;
  std::vector<std::string> wrongLines;

  void add(const Tally& t) {
    compared += t.compared;
    wrong += t.wrong;
    phantom += t.phantom;
    missing += t.missing;
    unread += t.unread;
    runs += t.runs;
    for (const auto& [k, v] : t.counters) counters[k] += v;
    for (const std::string& l : t.wrongLines) {
      if (wrongLines.size() < 20) wrongLines.push_back(l);
    }
  }
  void countBus(const std::string& out) {
    ++runs;
    try {
      const json bus = json::parse(out)["bus"];
      for (const auto& [k, v] : bus.items()) counters[k] += v.get<long>();
    } catch (const json::exception&) {
    }
  }
  void check(bool ok, const std::string& what) {
    ++compared;
    if (ok) return;
    ++wrong;
    if (wrongLines.size() < 20) wrongLines.push_back(what);
  }
};

struct SoakBus {
  const char* scenario;
  InterfaceType kind;
  std::set<std::string> answering;
};

// The devices' true state, and the simulator's time when it was asked for it
// (milliseconds since its start) beside the steady clock's.
struct Truth {
  json devices;
  std::int64_t simMs = 0;
  std::chrono::steady_clock::time_point askedAt;
};

std::optional<Truth> truthOf(mlink::test::MlinkSimProcess& sim, const fs::path& file) {
  fs::remove(file);
  const auto askedAt = std::chrono::steady_clock::now();
  sim.signal(SIGUSR1);
  const auto deadline = askedAt + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(file)) {
      std::ifstream in(file);
      const json doc = json::parse(in);
      return Truth{doc["devices"], doc["sinceStartMs"].get<std::int64_t>(), askedAt};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// The statuses a device held at some moment between `fromMs` and `toMs` of
// the simulator's time, from its last own changes.
std::set<std::string> statusesHeld(const json& device, std::int64_t fromMs, std::int64_t toMs) {
  const json& changes = device["statusChanges"];
  std::string atStart = device["status"];
  if (!changes.empty()) atStart = changes[0][1];
  std::set<std::string> held;
  for (const json& c : changes) {
    const std::int64_t at = c[0];
    if (at <= fromMs) atStart = c[2];
    if (at > fromMs && at <= toMs) held.insert(c[2].get<std::string>());
  }
  held.insert(atStart);
  return held;
}

// How long a zone's own change may take to reach the panel on a busy bus:
// its report waits for the bus, then for the next tick of the cycle. Half
// the period of the busy bus's status reports, so a status shown a whole
// period late still counts as wrong.
constexpr std::int64_t kReportLatencyMs = 1500;

// A zone's panel after `watch`: the values of the state read, then every
// change; the last of each must be the zone's. The status changes by itself
// during the watch: the one shown last must be one the zone held near the
// end of the watch (`endMs`, the simulator's time; none when its clock is
// not the wall clock's, and then any moment of the watch counts).
void checkZoneWatch(const json& doc, const Truth& after, const Truth& before,
                    std::optional<std::int64_t> endMs, const std::string& device, Tally& t) {
  const json& truth = after.devices[device];
  std::map<std::string, std::string> last;
  for (const auto& [key, value] : doc["values"].items()) {
    if (value.is_null()) {
      ++t.unread;
    } else {
      last[key] = value;
    }
  }
  for (const json& c : doc["changes"]) last[c["key"]] = c["value"];
  for (const auto& [key, value] : last) {
    const std::optional<std::string> now = mlink::test::trueText(truth, 'Z', key);
    if (!now) continue;
    if (key == "status") {
      const std::int64_t from = endMs ? *endMs - kReportLatencyMs : before.simMs;
      const std::int64_t to = endMs ? *endMs : after.simMs;
      json at = truth;
      bool held = false;
      for (const std::string& code : statusesHeld(truth, from, to)) {
        at["status"] = code;
        held = held || mlink::test::trueText(at, 'Z', key) == value;
      }
      t.check(held, "watch " + device + " status " + value + " was not the zone's near the end");
      continue;
    }
    t.check(value == *now, "watch Z " + key + "=" + value + " != " + *now);
  }
}

// An amplifier's panel after `watch`: every temperature and meter it showed
// lies in what that channel can show over the run.
void checkAmplifierWatch(const json& doc, const json& truth, Tally& t) {
  const auto inRange = [](const json& range, int v) {
    return v >= range[0].get<int>() && v <= range[1].get<int>();
  };
  for (const json& c : doc["changes"]) {
    const std::string key = c["key"];
    const std::string value = c["value"];
    for (const char* kind : {"temperature-", "meter-"}) {
      if (key.rfind(kind, 0) != 0) continue;
      const std::size_t channel = std::stoul(key.substr(std::string(kind).size())) - 1;
      if (channel >= truth["levels"].size()) {
        t.check(false, "watch A " + key + " of a channel the amplifier has not");
        continue;
      }
      const int v = std::atoi(value.c_str());
      const json& range =
          kind[0] == 't' ? truth["temperatureRange"][channel] : truth["meterRange"][channel];
      t.check(inRange(range, v), "watch A " + key + "=" + value + " outside " + range.dump());
    }
  }
  for (const auto& [key, value] : doc["values"].items()) {
    const std::optional<std::string> expected = mlink::test::trueText(truth, 'A', key);
    if (!expected) continue;
    if (value.is_null()) {
      ++t.unread;
      continue;
    }
    t.check(value == *expected,
            "watch A " + key + "=" + value.get<std::string>() + " != " + *expected);
  }
}

void checkBackup(const fs::path& file, const json& truth, const SoakBus& bus, Tally& t) {
  const mlink::InstallationRead read = mlink::readInstallationFile(file);
  if (!read.installation) {
    t.check(false, "backup: no file");
    return;
  }
  std::set<std::string> stored;
  for (const mlink::InstalledDevice& d : read.installation->devices) {
    const std::string a = d.address.key();
    stored.insert(a);
    if (!truth.contains(a) || !bus.answering.contains(a)) {
      ++t.phantom;
      continue;
    }
    t.unread += static_cast<long>(d.incomplete.size());
    if (d.address.type == mlink::DeviceType::Amplifier) {
      t.check(d.channels == truth[a]["channels"].get<int>(), "backup " + a + " channels");
    }
    for (const mlink::InstallationKey& k : mlink::installationKeys(d.address.type, d.channels)) {
      const mlink::InstalledSetting* s = d.find(k.key);
      if (!s) continue;
      const int stored = mlink::test::deviceValueOfFileValue(*k.setting, s->value);
      const int real = mlink::test::trueValue(truth[a], *k.setting, k.item);
      t.check(stored == real, "backup " + a + " " + k.key + " " + std::to_string(stored) +
                                  " != " + std::to_string(real));
    }
  }
  for (const std::string& a : bus.answering) {
    if (!stored.contains(a)) ++t.missing;
  }
}

void checkVerify(const json& doc, Tally& t) {
  for (const json& d : doc["differences"]) {
    // Unread now, or by the backup (the file holds no value).
    if (d["kind"] == "unread" || (d["kind"] == "changed" && d["file"].is_null())) continue;
    if (d["kind"] == "missing" || d["kind"] == "new") {
      // A device found by one discovery and not by the other.
      ++(d["kind"] == "missing" ? t.missing : t.phantom);
      if (t.wrongLines.size() < 20) t.wrongLines.push_back("verify: " + d.dump());
      continue;
    }
    t.check(false, "verify: " + d.dump());
  }
}

Tally soak(const SoakBus& bus, std::chrono::seconds length, bool pace) {
  Tally t;
  mlink::test::TempDir dir;
  mlink::test::writeStateTexts(dir.path());
  const fs::path truthFile = dir / "truth.json";
  mlink::test::MlinkSimProcess sim(
      mlink::test::scenarioFileOn(bus.scenario, bus.kind, dir.path()).string(), {},
      pace ? std::vector<std::string>{"--pace", "--truth", truthFile.string()}
           : std::vector<std::string>{"--truth", truthFile.string()});
  if (sim.path().empty()) {
    std::cerr << "mlink-sim did not start\n";
    return t;
  }
  const std::string port = sim.path();
  const fs::path file = dir / "site.json";
  const auto end = std::chrono::steady_clock::now() + length;
  while (std::chrono::steady_clock::now() < end) {
    for (const char* device : {"Z2", "Z0", "A1"}) {
      const std::optional<Truth> before = truthOf(sim, truthFile);
      const mlink::test::CliOutcome w =
          mlink::test::runCli(dir, {"--port", port, "--json", "watch", device, "--seconds", "8"});
      const auto ended = std::chrono::steady_clock::now();
      t.countBus(w.out);
      const std::optional<Truth> after = truthOf(sim, truthFile);
      if (!before || !after) continue;
      const json doc = json::parse(w.out);
      if (device[0] == 'Z') {
        // Paced, the simulator's clock runs with the steady clock.
        std::optional<std::int64_t> endMs;
        if (pace) {
          endMs =
              after->simMs -
              std::chrono::duration_cast<std::chrono::milliseconds>(after->askedAt - ended).count();
        }
        checkZoneWatch(doc, *after, *before, endMs, device, t);
      } else {
        checkAmplifierWatch(doc, after->devices[device], t);
      }
    }
    // A backup that left values unread is kept only as a partial one, under
    // a name of its own: what it holds is checked all the same.
    const fs::path partial = mlink::partialBackupPath(file);
    fs::remove(file);
    fs::remove(partial);
    const mlink::test::CliOutcome b =
        mlink::test::runCli(dir, {"--port", port, "--json", "backup", "--partial", file.string()});
    t.countBus(b.out);
    const fs::path stored = fs::exists(file) ? file : partial;
    if (const std::optional<Truth> truth = truthOf(sim, truthFile))
      checkBackup(stored, truth->devices, bus, t);
    const mlink::test::CliOutcome v =
        mlink::test::runCli(dir, {"--port", port, "--json", "verify", stored.string()});
    t.countBus(v.out);
    checkVerify(json::parse(v.out), t);
  }
  return t;
}

void print(const std::string& name, const Tally& t) {
  const long reads = t.compared + t.unread;
  std::printf(
      "%-14s runs %4ld  values compared %6ld  wrong %ld  phantom %ld  missing %ld  "
      "unread %ld (%.2f %%)\n",
      name.c_str(), t.runs, t.compared, t.wrong, t.phantom, t.missing, t.unread,
      reads ? 100.0 * static_cast<double>(t.unread) / static_cast<double>(reads) : 0.0);
  std::printf("%-14s bus:", "");
  for (const auto& [k, v] : t.counters) std::printf(" %s %ld", k.c_str(), v);
  const long answered = t.counters.count("answered") ? t.counters.at("answered") : 0;
  const long refused = t.counters.count("refused") ? t.counters.at("refused") : 0;
  const long other = t.counters.count("notTheAnswer") ? t.counters.at("notTheAnswer") : 0;
  const long frames = answered + refused + other;
  std::printf("  (not the answer: %.1f %% of frames)\n",
              frames ? 100.0 * static_cast<double>(other) / static_cast<double>(frames) : 0.0);
  for (const std::string& l : t.wrongLines) std::printf("%-14s   %s\n", "", l.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  long seconds = 600;
  bool pace = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--no-pace") {
      pace = false;
    } else {
      seconds = std::atol(argv[i]);
    }
  }
  const std::vector<SoakBus> buses = {
      {"busy.json", InterfaceType::Direct, {"Z0", "Z2", "A1", "A3", "S5"}},
      {"busy.json", InterfaceType::Packet, {"Z0", "Z2", "A1", "A3", "S5"}},
      {"slow.json", InterfaceType::Direct, {"Z0", "Z2", "A1", "A3", "S5"}},
      {"slow.json", InterfaceType::Packet, {"Z0", "Z2", "A1", "A3", "S5"}},
  };
  Tally all;
  for (const SoakBus& bus : buses) {
    const std::string name = std::string(bus.scenario).substr(0, 4) +
                             (bus.kind == InterfaceType::Direct ? " direct" : " packet");
    const Tally t =
        soak(bus, std::chrono::seconds(seconds / static_cast<long>(buses.size())), pace);
    print(name, t);
    all.add(t);
  }
  print("all", all);
  return all.wrong == 0 && all.phantom == 0 && all.missing == 0 ? 0 : 1;
}
