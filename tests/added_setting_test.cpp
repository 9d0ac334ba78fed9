// Rows added to the program's tables, and nothing else (tests/support/
// added_rows.h): an amplifier's bass, 0 to 24 on every channel, goes through
// mlink set's help, set and read, an installation backup, verify and restore
// against a simulated amplifier that has it; an amplifier's power, a reading,
// is polled, kept in the monitor's history and served in its metrics; a
// paging station, a device kind, is discovered and listed. The window's side
// of the bass is tests/ui/ui_added_setting_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/monitor_service.h"
#include "app_fixture.h"
#include "monitor/metrics_text.h"
#include "sim/sim_link.h"
#include "support/added_rows.h"
#include "support/cli_runner.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using Json = nlohmann::ordered_json;
using Outcome = test::CliOutcome;
using test::kBass;
using test::kPower;

std::size_t countStarting(const std::vector<std::string>& lines, const std::string& start) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}

class AddedSettingTest : public ::testing::Test {
 protected:
  Outcome run(std::vector<std::string> args) { return test::runCli(dir, std::move(args), link); }
  std::array<int, 4>& bass(char index) {
    return link.bus().amplifier(index)->state().channelSettings.front().values;
  }
  std::string file() const { return (dir / "site.json").string(); }

  std::vector<Setting> table = test::tableWithBass();
  ScopedSettingsTable scoped{table};
  test::TempDir dir;
  VirtualClock clock;
  SimLink link{test::demoWithBassAndPower(), clock, false};
};

TEST_F(AddedSettingTest, SetsHelpNamesItWithItsChannelsAndRange) {
  const Outcome help = run({"set", "--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  EXPECT_NE(help.out.find("remote-ir, amp-level CH, amp-bass CH; then the value"),
            std::string::npos)
      << help.out;
  const std::vector<std::string> listed = help.lines("  amp-bass CH ");
  ASSERT_EQ(listed.size(), 1u) << help.out;
  EXPECT_NE(listed[0].find(" 0..24 "), std::string::npos) << listed[0];
  EXPECT_TRUE(listed[0].ends_with("bass of channel A..D")) << listed[0];
}

TEST_F(AddedSettingTest, ReadAndSetNameItsChannelsLikeTheLevels) {
  const Outcome read = run({"read", "A1"});
  ASSERT_EQ(read.status, 0) << read.out << read.err;
  EXPECT_EQ(read.lines("amp-bass-"), (std::vector<std::string>{"amp-bass-1=12", "amp-bass-2=13",
                                                               "amp-bass-3=14", "amp-bass-4=15"}));
  EXPECT_EQ(read.lines("amp-level-1=").size(), 1u);

  // A two-channel amplifier has no bass on channels 3 and 4 either.
  const Outcome two = run({"--json", "read", "A3"});
  ASSERT_EQ(two.status, 0) << two.out << two.err;
  const Json doc = Json::parse(two.out);
  EXPECT_EQ(doc["values"]["amp-bass-2"], "13");
  EXPECT_FALSE(doc["values"].contains("amp-bass-3"));
  EXPECT_TRUE(doc["unread"].empty());

  const Outcome set = run({"set", "A1", "amp-bass", "B", "7"});
  ASSERT_EQ(set.status, 0) << set.out << set.err;
  EXPECT_EQ(set.sets(), std::vector<std::string>{"Request: <A1.R1,B2-07>"});
  EXPECT_EQ(bass('1')[1], 7);

  const Outcome tooHigh = run({"set", "A1", "amp-bass", "1", "25"});
  EXPECT_NE(tooHigh.status, 0);
  EXPECT_TRUE(tooHigh.sets().empty());
  EXPECT_EQ(bass('1')[0], 12);
}

TEST_F(AddedSettingTest, BackupVerifyAndRestoreCarryIt) {
  const Outcome backup = run({"backup", file()});
  ASSERT_EQ(backup.status, 0) << backup.out << backup.err;
  const Json saved = Json::parse(test::readFile(dir / "site.json"));
  const Json* a1 = nullptr;
  const Json* a3 = nullptr;
  for (const Json& d : saved["devices"]) {
    if (d["address"] == "A1") a1 = &d;
    if (d["address"] == "A3") a3 = &d;
  }
  ASSERT_TRUE(a1 && a3);
  EXPECT_EQ((*a1)["settings"]["Bass1"], 12);
  EXPECT_EQ((*a1)["settings"]["Bass4"], 15);
  EXPECT_EQ((*a3)["settings"]["Bass2"], 13);
  EXPECT_FALSE((*a3)["settings"].contains("Bass3"));

  bass('1')[2] = 20;
  const Outcome verify = run({"verify", file()});
  EXPECT_EQ(verify.status, 1);
  EXPECT_EQ(verify.lines("changed\t"), std::vector<std::string>{"changed\tA1\tBass3\t14\t20"});
  EXPECT_TRUE(verify.sets().empty());

  const Outcome restore = run({"restore", file()});
  EXPECT_EQ(restore.status, 0) << restore.out << restore.err;
  EXPECT_EQ(restore.sets(), std::vector<std::string>{"Request: <A1.R1,B3-14>"});
  EXPECT_EQ(bass('1')[2], 14);
  EXPECT_EQ(link.bus().amplifier('1')->state().levels, (std::array<int, 4>{10, 12, 14, 16}));
}

// The power of every amplifier channel, a reading added to the table: the
// poll cycle asks it on the amplifier's page, the installation monitor's
// round asks it of every channel an amplifier has, its history keeps it
// under its name and its metrics serve it as a gauge.
class AddedReadingTest : public ::testing::Test {
 protected:
  std::vector<Reading> readings = test::readingsWithPower();
  ScopedReadingsTable scoped{readings};
  test::TempDir dir;
  VirtualClock clock;
  SimLink link{test::demoWithBassAndPower(), clock, false};
};

TEST_F(AddedReadingTest, ThePageOfItsAmplifierShowsItPerChannel) {
  const Outcome watch = test::runCli(dir, {"watch", "A1", "--seconds", "5"}, link, clock);
  ASSERT_EQ(watch.status, 0) << watch.out << watch.err;
  EXPECT_EQ(watch.lines("power-"),
            (std::vector<std::string>{"power-1=40", "power-2=41", "power-3=42", "power-4=43"}));
  // Channel by channel, after its temperature and meter.
  const std::vector<std::string> queries = watch.lines("Request: <A1.R1,");
  const auto at = [&](const std::string& q) {
    return std::find(queries.begin(), queries.end(), "Request: <A1.R1," + q + "-??>") -
           queries.begin();
  };
  EXPECT_EQ(at("v1") + 1, at("p1"));
  EXPECT_EQ(at("p1") + 1, at("t2"));
}

TEST_F(AddedReadingTest, TheMonitorKeepsItInItsHistory) {
  const std::string db = (dir / "h.sqlite").string();
  const Outcome monitor =
      test::runCli(dir, {"monitor", "--db", db, "--seconds", "35"}, link, clock);
  ASSERT_EQ(monitor.status, 0) << monitor.out << monitor.err;

  const Outcome csv = test::runCli(dir, {"history", "--db", db, "--csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> rows = csv.lines();
  // A round every 10 s: A1's four channels, A3's two.
  for (const std::string row : {",A1,power,1,40", ",A1,power,4,43", ",A3,power,2,41"}) {
    EXPECT_GE(std::count_if(rows.begin(), rows.end(),
                            [&](const std::string& r) { return r.find(row) != std::string::npos; }),
              3)
        << row << "\n"
        << csv.out;
  }
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const std::string& r) { return r.find(",A3,power,3,") != r.npos; }),
            0);
}

TEST_F(AddedReadingTest, TheMetricsServeItAsAGaugePerChannel) {
  VectorLog log;
  TimerSchedule timers{clock};
  test::ScriptedDialogs dialogs;
  BusSession session(link, clock, log, timers, dialogs, SessionOptions{dir.path(), 1});
  session.open();
  runTimerLoop(session, timers, clock.nowMs() + 10'000,
               [&] { return !timers.running(TimerId::StartUp); });
  session.discover();
  MonitorService service(session, {}, {});
  session.setIdleTickHook([&] { service.idleTick(); });
  service.setEnabled(true);
  runTimerLoop(session, timers, clock.nowMs() + 15'000);

  const MonitorSnapshot s = service.snapshot();
  const std::string text = metricsText(
      MetricsSnapshot{s.devices, session.bus().counters(), s.linkUp, s.enabled, s.alarm, s.rounds});
  EXPECT_NE(text.find("# HELP morvaline_amplifier_power_watts The power an amplifier channel "
                      "answered last, in watts.\n# TYPE morvaline_amplifier_power_watts gauge\n"),
            std::string::npos)
      << text;
  for (const std::string sample :
       {R"(morvaline_amplifier_power_watts{device="A1",channel="1"} 40)",
        R"(morvaline_amplifier_power_watts{device="A1",channel="4"} 43)",
        R"(morvaline_amplifier_power_watts{device="A3",channel="2"} 41)"}) {
    EXPECT_NE(text.find(sample + "\n"), std::string::npos) << sample << "\n" << text;
  }
  EXPECT_EQ(text.find(R"(morvaline_amplifier_power_watts{device="A3",channel="3"})"),
            std::string::npos);
}

// A paging station, a kind added to the table of device kinds with its one
// setting, and a simulated one at P1: discovery asks its addresses after the
// others' and lists it by its row text; read and set take its setting.
class AddedKindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<test::SimPagingStation>('1');
    station = owned.get();
    link.bus().addDevice(std::move(owned));
  }
  Outcome run(std::vector<std::string> args) {
    return test::runCli(dir, std::move(args), link, clock);
  }

  std::vector<DeviceKind> kinds = test::kindsWithPagingStation();
  ScopedDeviceKinds scopedKinds{kinds};
  std::vector<Setting> table = test::tableWithChime();
  ScopedSettingsTable scopedSettings{table};
  test::SimPagingStation* station = nullptr;
  test::TempDir dir;
  VirtualClock clock;
  SimLink link{test::demoWithBassAndPower(), clock, false};
};

TEST_F(AddedKindTest, DiscoveryFindsItAndListsItLast) {
  const Outcome discover = run({"discover"});
  ASSERT_EQ(discover.status, 0) << discover.out << discover.err;
  const std::vector<std::string> lines = discover.lines();
  EXPECT_EQ(countStarting(lines, "searching paging stations..."), 1u) << discover.out;
  // Every address 0..8 of the kind is asked once.
  EXPECT_EQ(countStarting(lines, "Request: <P"), 9u) << discover.out;
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 6, lines.end()),
            (std::vector<std::string>{"Z0\tSource Control Z-A\t", "Z2\tSource Control Z-C\t",
                                      "A1\tAmplifier A1\t", "A3\tAmplifier A3\t",
                                      "S5\tSequencer S5\t", "P1\tPaging station P1\t"}));
  // Its address is one the command line takes.
  const Outcome names = run({"names", "set", "P1", "Lobby"});
  EXPECT_EQ(names.status, 0) << names.err;
}

TEST_F(AddedKindTest, ReadAndSetTakeItsSetting) {
  const Outcome read = run({"read", "P1"});
  ASSERT_EQ(read.status, 0) << read.out << read.err;
  EXPECT_EQ(read.lines("chime="), std::vector<std::string>{"chime=4"});

  const Outcome set = run({"set", "P1", "chime", "6"});
  ASSERT_EQ(set.status, 0) << set.out << set.err;
  EXPECT_EQ(set.sets(), std::vector<std::string>{"Request: <P1.R1,V1-06>"});
  EXPECT_EQ(station->chime, 6);

  // Another kind's setting is refused by the kind's own words.
  const Outcome level = run({"set", "P1", "level", "3"});
  EXPECT_EQ(level.status, 2);
  EXPECT_NE(level.err.find("a paging station has no setting \"level\""), std::string::npos)
      << level.err;
  EXPECT_TRUE(level.sets().empty());
}

}  // namespace
}  // namespace mlink
