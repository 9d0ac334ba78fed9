// On a busy bus (wall remotes and zones talking while the program waits) and
// a slow one (answers that come late, now and then or always), on both
// interface kinds: every device the program lists answers, every value it
// prints or stores is the simulated device's own, and what it could not read
// it reports as unread. In-process on a virtual clock, the line paced as a
// 9600-baud bus.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "cli/mlink_app.h"
#include "cli/panel_values.h"
#include "config/installation_file.h"
#include "control/reading_display.h"
#include "devices/discovery.h"
#include "sim/sim_link.h"
#include "sim/truth.h"
#include "support/bus_truth.h"
#include "support/cli_runner.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using nlohmann::json;
using sim::InterfaceType;

struct BusCase {
  const char* scenario;
  InterfaceType kind;
  // The devices that answer within the time-out, or late but within the
  // longest wait: all that discovery may list.
  std::set<std::string> answering;
  // Heard answering, but later than any wait: named, never listed.
  std::set<std::string> tooLate = {};
  // Probes that discovery asks again (devices heard answering late).
  int askedAgain = 0;
};

void PrintTo(const BusCase& b, std::ostream* os) {
  *os << b.scenario << (b.kind == InterfaceType::Direct ? " direct" : " packet");
}

const std::set<std::string> kAll = {"Z0", "Z2", "A1", "A3", "S5"};
// A3 of the slow and the late bus always answers after the time-out, and is
// asked again; A5 of the late bus answers later than any wait.
const std::set<std::string> kLateAnswering = {"Z0", "Z2", "A1", "A3", "S5"};
const std::set<std::string> kLateTooLate = {"A5"};

constexpr std::int64_t kPauseBetweenCommandsMs = 2000;

std::string caseName(const ::testing::TestParamInfo<BusCase>& info) {
  std::string name = info.param.scenario;
  name = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))) +
         name.substr(1, name.find('.') - 1);
  return name + (info.param.kind == InterfaceType::Direct ? "Direct" : "Packet");
}

class BusTruthTest : public ::testing::TestWithParam<BusCase> {
 protected:
  void SetUp() override {
    link = std::make_unique<SimLink>(test::scenarioOn(GetParam().scenario, GetParam().kind), clock,
                                     true);
    test::writeStateTexts(workdir.path());
  }

  // One mlink command, after the pause a technician takes between two: late
  // answers to the last command are over by then, as on a real bus.
  test::CliOutcome run(std::vector<std::string> args) {
    clock.sleepMs(kPauseBetweenCommandsMs);
    args.insert(args.begin(), {"mlink", "--workdir", workdir.path().string()});
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out;
    std::ostringstream err;
    const int status = runMlink(static_cast<int>(argv.size()), argv.data(), out, err, *link, clock);
    return {status, out.str(), err.str()};
  }

  json truth() { return sim::busTruth(link->bus())["devices"]; }

  test::TempDir workdir;
  VirtualClock clock;
  std::unique_ptr<SimLink> link;
};

TEST_P(BusTruthTest, DiscoveryListsEveryDeviceThatAnswersAndNoOther) {
  for (int round = 0; round < 3; ++round) {
    const test::CliOutcome r = run({"--json", "discover"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(r.out);
    std::set<std::string> found;
    for (const json& d : doc["devices"]) found.insert(d["address"].get<std::string>());
    EXPECT_EQ(found, GetParam().answering) << "round " << round;
    // Each address once; a device heard answering late is asked again (a
    // device late once because another's late answer held the line, too).
    const int probes = doc["bus"]["exchanges"].get<int>() - doc["bus"]["repeated"].get<int>();
    EXPECT_GE(probes, 27 + GetParam().askedAgain) << r.out;
    EXPECT_LE(probes, 27 + static_cast<int>(found.size())) << r.out;
    for (const std::string& late : GetParam().tooLate) {
      EXPECT_NE(r.out.find(late + " answers too late to be read"), std::string::npos) << r.out;
    }
  }
}

TEST_P(BusTruthTest, ReadPrintsOnlyTheDevicesOwnValues) {
  for (const std::string& address : GetParam().answering) {
    if (address[0] == 'S') continue;
    const json before = truth()[address];
    const test::CliOutcome r = run({"--json", "read", address});
    const json after = truth()[address];
    const json doc = json::parse(r.out);
    std::vector<std::string> unread;
    for (const auto& [key, value] : doc["values"].items()) {
      if (value.is_null()) continue;
      if (key == "status") {
        // Zone 2 of the busy bus changes its status now and then.
        EXPECT_TRUE(value == *test::trueText(before, address[0], key) ||
                    value == *test::trueText(after, address[0], key))
            << address << " " << value;
        continue;
      }
      const std::optional<std::string> expected = test::trueText(after, address[0], key);
      if (!expected) continue;  // name, source-name
      EXPECT_EQ(value.get<std::string>(), *expected) << address << " " << key;
    }
    // Exit 0 exactly when every query was answered; what was not is named.
    EXPECT_EQ(r.status, doc["unread"].empty() ? 0 : 1) << address << r.err;
    if (!doc["unread"].empty()) {
      EXPECT_NE(r.err.find("did not give"), std::string::npos) << r.err;
    }
  }
}

TEST_P(BusTruthTest, ReadOfADeviceThatAnswersTooLateReadsNothing) {
  for (const std::string& address : GetParam().tooLate) {
    const test::CliOutcome r = run({"--json", "read", address});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(address + " did not answer"), std::string::npos) << r.err;
    const json doc = json::parse(r.out);
    for (const auto& [key, value] : doc["values"].items()) {
      if (key != "name" && key != "channels") {
        EXPECT_TRUE(value.is_null()) << key;
      }
    }
  }
}

TEST_P(BusTruthTest, SetChangesTheDeviceAndSaysWhetherItWasTaken) {
  const test::CliOutcome r = run({"set", "Z2", "pgm", "20"});
  EXPECT_EQ(truth()["Z2"]["pgm"], 20);
  if (r.status != 0) {
    EXPECT_NE(r.err.find("did not acknowledge"), std::string::npos) << r.err;
  }
  const test::CliOutcome back = run({"--json", "read", "Z2"});
  const json value = json::parse(back.out)["values"]["pgm"];
  if (!value.is_null()) {
    EXPECT_EQ(value, "20");
  }
}

TEST_P(BusTruthTest, WatchPrintsOnlyTheDevicesOwnValues) {
  // A zone: the values of the state read and every change after it; the
  // last of each is what the zone holds at the end.
  const json before = truth()["Z2"];
  const test::CliOutcome z = run({"--json", "watch", "Z2", "--seconds", "20"});
  EXPECT_EQ(z.status, 0) << z.err;
  const json after = truth()["Z2"];
  const json zone = json::parse(z.out);
  std::map<std::string, std::string> last;
  for (const auto& [key, value] : zone["values"].items()) {
    if (!value.is_null()) last[key] = value.get<std::string>();
  }
  for (const json& c : zone["changes"]) last[c["key"].get<std::string>()] = c["value"];
  for (const auto& [key, value] : last) {
    const std::optional<std::string> now = test::trueText(after, 'Z', key);
    if (!now) continue;
    if (key == "status") {
      EXPECT_TRUE(value == *now || value == *test::trueText(before, 'Z', key)) << value;
    } else {
      EXPECT_EQ(value, *now) << key;
    }
  }

  // An amplifier: each temperature it printed is one its channel had in the
  // few seconds before (the poll reads them about every 3 s).
  // The command starts after the pause that run() takes first.
  const std::int64_t start = link->bus().sinceStartMs() + kPauseBetweenCommandsMs;
  const test::CliOutcome a = run({"--json", "watch", "A1", "--seconds", "20"});
  EXPECT_EQ(a.status, 0) << a.err;
  const sim::Amplifier& a1 = *link->bus().amplifier('1');
  int temperatures = 0;
  const json amplifier = json::parse(a.out);
  for (const json& c : amplifier["changes"]) {
    const std::string key = c["key"];
    if (key.rfind("temperature-", 0) != 0) continue;
    const int channel = std::stoi(key.substr(12)) - 1;
    const std::int64_t at = start + c["ms"].get<std::int64_t>();
    std::set<std::string> possible;
    for (std::int64_t t = at - 4000; t <= at + 100; t += 50) {
      possible.insert(std::to_string(a1.temperature(channel, t)) + " °C");
    }
    EXPECT_TRUE(possible.contains(c["value"].get<std::string>())) << c.dump();
    ++temperatures;
  }
  EXPECT_GT(temperatures, 0) << a.out;
}

TEST_P(BusTruthTest, BackupStoresAndVerifyComparesOnlyTrueValues) {
  // Unread values leave only a partial backup, kept under a name of its own.
  const std::string whole = (workdir.path() / "site.json").string();
  const test::CliOutcome backup = run({"--json", "backup", "--partial", whole});
  const json t = truth();
  const std::string file =
      std::filesystem::exists(whole) ? whole : (workdir.path() / "site.partial.json").string();
  const InstallationRead read = readInstallationFile(file);
  ASSERT_TRUE(read.installation) << backup.err;
  std::set<std::string> stored;
  bool complete = true;
  for (const InstalledDevice& d : read.installation->devices) {
    const std::string address = d.address.key();
    stored.insert(address);
    complete = complete && d.incomplete.empty();
    if (d.address.type == DeviceType::Amplifier) {
      EXPECT_EQ(d.channels, t[address]["channels"]) << address;
    }
    for (const InstallationKey& k : installationKeys(d.address.type, d.channels)) {
      const InstalledSetting* s = d.find(k.key);
      if (!s) continue;
      EXPECT_EQ(test::deviceValueOfFileValue(*k.setting, s->value),
                test::trueValue(t[address], *k.setting, k.item))
          << address << " " << k.key;
    }
  }
  EXPECT_EQ(stored, GetParam().answering);
  // A device heard that cannot be read makes the backup a partial one.
  complete = complete && GetParam().tooLate.empty();
  EXPECT_EQ(backup.status, complete ? 0 : 1) << backup.err;
  EXPECT_EQ(file == whole, complete) << backup.out;
  for (const std::string& late : GetParam().tooLate) {
    EXPECT_NE(backup.out.find(late + " answers too late to be read"), std::string::npos)
        << backup.out;
  }

  const test::CliOutcome verify = run({"--json", "verify", file});
  const json differences = json::parse(verify.out)["differences"];
  // Unread now, or unread by the backup (a value the file does not hold).
  for (const json& d : differences) {
    EXPECT_TRUE(d["kind"] == "unread" || (d["kind"] == "changed" && d["file"].is_null()))
        << d.dump();
  }
  EXPECT_EQ(verify.status, differences.empty() && GetParam().tooLate.empty() ? 0 : 1);
  for (const std::string& late : GetParam().tooLate) {
    EXPECT_NE(verify.out.find(late + " answers too late to be read"), std::string::npos)
        << verify.out;
  }
}

TEST_P(BusTruthTest, TheBusCountersComeWithJsonAndVerbose) {
  const test::CliOutcome r = run({"--json", "-v", "read", "Z0"});
  const json bus = json::parse(r.out)["bus"];
  for (const char* key :
       {"exchanges", "answered", "refused", "timeouts", "badAnswers", "notTheAnswer", "repeated"}) {
    EXPECT_TRUE(bus.contains(key)) << key;
  }
  EXPECT_GE(bus["exchanges"].get<int>(), 16);
  EXPECT_EQ(bus["exchanges"], bus["answered"].get<int>() + bus["refused"].get<int>() +
                                  bus["timeouts"].get<int>() + bus["badAnswers"].get<int>());
  EXPECT_NE(r.err.find("bus: " + std::to_string(bus["exchanges"].get<int>()) + " exchanges, "),
            std::string::npos)
      << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    BusyAndSlow, BusTruthTest,
    ::testing::Values(BusCase{"busy.json", InterfaceType::Direct, kAll},
                      BusCase{"busy.json", InterfaceType::Packet, kAll},
                      BusCase{"slow.json", InterfaceType::Direct, kAll, {}, 1},
                      BusCase{"slow.json", InterfaceType::Packet, kAll, {}, 1},
                      BusCase{"late.json", InterfaceType::Direct, kLateAnswering, kLateTooLate, 1},
                      BusCase{"late.json", InterfaceType::Packet, kLateAnswering, kLateTooLate, 1}),
    caseName);

// The poll cycle of the window (and of "mlink watch") on the same buses, on a
// virtual clock: after every tick, the panel shows the device's values.
class WatchTruthTest : public ::testing::TestWithParam<BusCase> {
 protected:
  void SetUp() override {
    link = std::make_unique<SimLink>(test::scenarioOn(GetParam().scenario, GetParam().kind), clock,
                                     true);
    test::writeStateTexts(dir.path());
    app = std::make_unique<BusSession>(*link, clock, log, timers, dialogs,
                                       SessionOptions{dir.path(), 1});
    app->open();
    app->startUpAttempt();
    ASSERT_TRUE(app->adapter().usable());
  }

  test::TempDir dir;
  VirtualClock clock;
  std::unique_ptr<SimLink> link;
  VectorLog log;
  TimerSchedule timers{clock};
  test::ScriptedDialogs dialogs;
  std::unique_ptr<BusSession> app;
};

TEST_P(WatchTruthTest, TheZonePanelFollowsTheZone) {
  for (const char index : {'0', '2'}) {
    const DeviceAddress zone{'Z', index};
    app->selectDevice(zone, true);
    std::deque<std::string> statuses;  // the zone's status codes of the last second
    int ticks = 0;
    runTimerLoop(*app, timers, clock.nowMs() + 20'000, [&] {
      const json t = sim::busTruth(link->bus())["devices"][zone.key()];
      statuses.push_back(t["status"]);
      if (statuses.size() > 10) statuses.pop_front();
      const StateReadResult& read = app->lastStateRead();
      for (const PanelValue& v : panelValues(app->model(), app->poll(), zone)) {
        if (v.source != ValueSource::Setting || !read.wasRead(*v.setting)) continue;
        EXPECT_EQ(v.value, *test::trueText(t, 'Z', v.key)) << zone.key() << " " << v.key;
      }
      const std::string shown = app->model().source.status.text;
      if (read.status == TransactResult::Ack || shown.rfind("code ", 0) == 0) {
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), shown.substr(5)), statuses.end())
            << zone.key() << " shows " << shown;
      }
      ++ticks;
      return false;
    });
    EXPECT_GT(ticks, 100);
  }
}

TEST_P(WatchTruthTest, AmplifierTemperaturesAndMetersAreTheAmplifiersOwn) {
  for (const char index : {'1', '3'}) {
    const DeviceAddress amp{'A', index};
    if (!GetParam().answering.contains(amp.key())) continue;
    app->selectDevice(amp, true);
    sim::Amplifier* device = link->bus().amplifier(index);
    int shown = 0;
    int calls = 0;
    runTimerLoop(*app, timers, clock.nowMs() + 30'000, [&] {
      // Until the first tick has polled it, the panel shows what it showed.
      if (calls++ == 0) return false;
      const std::int64_t now = link->bus().sinceStartMs();
      for (int c = 0; c < device->state().channels; ++c) {
        const std::string text =
            shownReadingText(app->model(), {ReadingId::Temperature, static_cast<std::size_t>(c)});
        if (text == "- °C" || !text.ends_with(" °C")) continue;
        // Read by the last poll, which runs about every 3 s.
        std::set<std::string> possible;
        for (std::int64_t t = now - 4000; t <= now; t += 50) {
          possible.insert(std::to_string(device->temperature(c, t)) + " °C");
        }
        EXPECT_TRUE(possible.contains(text)) << amp.key() << " channel " << c << ": " << text;
        ++shown;
      }
      return false;
    });
    EXPECT_GT(shown, 0) << amp.key();
  }
}

INSTANTIATE_TEST_SUITE_P(
    BusyAndSlow, WatchTruthTest,
    ::testing::Values(BusCase{"busy.json", InterfaceType::Direct, kAll},
                      BusCase{"busy.json", InterfaceType::Packet, kAll},
                      BusCase{"slow.json", InterfaceType::Direct, kAll, {}, 1},
                      BusCase{"slow.json", InterfaceType::Packet, kAll, {}, 1},
                      BusCase{"late.json", InterfaceType::Direct, kLateAnswering, kLateTooLate, 1},
                      BusCase{"late.json", InterfaceType::Packet, kLateAnswering, kLateTooLate, 1}),
    caseName);

// The quiet bus keeps its timing: an empty bus is discovered in its 27 read
// time-outs and the time to send 27 requests, nothing more.
TEST(QuietBusTest, EmptyBusDiscoveryTakesItsTwentySevenTimeOuts) {
  for (const InterfaceType kind : {InterfaceType::Direct, InterfaceType::Packet}) {
    VirtualClock clock;
    SimLink link(test::scenarioOn("empty.json", kind), clock, false);
    VectorLog log;
    InterfaceAdapter adapter(link, log);
    ASSERT_TRUE(adapter.DetectInterface());
    mlink::Bus bus(adapter, log, clock);
    DeviceTable table;
    DeviceList list;
    const std::int64_t start = clock.nowMs();
    DiscoverDevices(bus, table, list, {});
    EXPECT_EQ(clock.nowMs() - start, 27 * 50);
    EXPECT_EQ(bus.counters().timeouts, 27u);
  }
}

}  // namespace
}  // namespace mlink
