// A setting added as one row of the settings table, and nothing else: an
// amplifier's bass, 0 to 24 on every channel, goes through mlink set and
// read, an installation backup, verify and restore against a simulated
// amplifier that has it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bus/settings_table.h"
#include "cli/mlink_app.h"
#include "sim/default_scenario.h"
#include "sim/sim_link.h"
#include "support/cli_runner.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using Json = nlohmann::ordered_json;

// An id the program's own table does not use.
constexpr auto kBass = static_cast<SettingId>(200);

std::vector<Setting> tableWithBass() {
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

// The demo bus without its panels' reports; its amplifiers answer the bass.
sim::Scenario bassDemo() {
  sim::Scenario s = sim::defaultScenario();
  s.reports.clear();
  for (sim::DeviceConfig& d : s.devices) {
    if (auto* amp = std::get_if<sim::AmplifierConfig>(&d.settings)) {
      amp->channelSettings.push_back({'B', 0, 24, {12, 13, 14, 15}});
    }
  }
  return s;
}

using Outcome = test::CliOutcome;

class AddedSettingTest : public ::testing::Test {
 protected:
  Outcome run(std::vector<std::string> args) { return test::runCli(dir, std::move(args), link); }
  std::array<int, 4>& bass(char index) {
    return link.bus().amplifier(index)->state().channelSettings.front().values;
  }
  std::string file() const { return (dir / "site.json").string(); }

  std::vector<Setting> table = tableWithBass();
  ScopedSettingsTable scoped{table};
  test::TempDir dir;
  VirtualClock clock;
  SimLink link{bassDemo(), clock, false};
};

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

}  // namespace
}  // namespace mlink
