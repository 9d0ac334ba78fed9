// mlink backup, verify and restore against the simulated bus, on both kinds
// of interface. What a backup holds is checked against the simulated
// devices themselves, not against the program's own reading.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/mlink_app.h"
#include "config/installation_file.h"
#include "sim/default_scenario.h"
#include "sim/sim_link.h"
#include "support/build_paths.h"
#include "support/cli_runner.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using sim::InterfaceType;

using Outcome = test::CliOutcome;

// The demo bus without the reports its panels make now and then, so that
// only the test changes the devices.
sim::Scenario quietDemo(InterfaceType kind) {
  sim::Scenario s = sim::defaultScenario();
  s.reports.clear();
  s.interface.type = kind;
  return s;
}

void removeDevice(sim::Scenario& s, char type, char index) {
  std::erase_if(s.devices,
                [&](const sim::DeviceConfig& d) { return d.type == type && d.index == index; });
}

class InstallationCliTest : public ::testing::TestWithParam<InterfaceType> {
 protected:
  void SetUp() override {
    link = std::make_unique<SimLink>(quietDemo(GetParam()), clock, false);
    test::writeFile(dir / "devnames.lst", "Z0=Hall\r\nA1=Amp rack left\r\n");
  }

  Outcome run(std::vector<std::string> args) { return runOn(*link, std::move(args)); }
  Outcome runOn(SimLink& on, std::vector<std::string> args) {
    return test::runCli(dir, std::move(args), on);
  }

  sim::SourceControllerConfig& zone(char index) {
    return link->bus().sourceController(index)->state();
  }
  sim::AmplifierConfig& amp(char index) { return link->bus().amplifier(index)->state(); }
  std::string file() const { return (dir / "site.json").string(); }
  Json saved() const { return Json::parse(test::readFile(dir / "site.json")); }

  test::TempDir dir;
  VirtualClock clock;
  std::unique_ptr<SimLink> link;
};

INSTANTIATE_TEST_SUITE_P(BothInterfaces, InstallationCliTest,
                         ::testing::Values(InterfaceType::Packet, InterfaceType::Direct),
                         [](const auto& info) {
                           return info.param == InterfaceType::Packet ? "Packet" : "Direct";
                         });

TEST_P(InstallationCliTest, BackupHoldsTheDevicesRealValues) {
  const Outcome r = run({"backup", file()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.lines("Discovery finished.").size(), 1u);
  const Json doc = saved();
  EXPECT_EQ(doc["format"], "morvaline-link-installation");
  ASSERT_EQ(doc["devices"].size(), 5u);

  for (std::size_t n : {0u, 1u}) {
    const Json& d = doc["devices"][n];
    const char index = d["address"].get<std::string>()[1];
    const sim::SourceControllerConfig& z = zone(index);
    const sim::RemoteConfig& remote = *z.remote;
    const Json& s = d["settings"];
    EXPECT_EQ(s["Type"], "Z");
    EXPECT_EQ(s["Source"], z.source);
    EXPECT_EQ(s["Level"], 33 - z.level);  // the file holds the bar's position
    EXPECT_EQ(s["Mic"], 33 - z.mic);
    EXPECT_EQ(s["Pgm"], 33 - z.pgm);
    EXPECT_EQ(s["Mute"], z.muted ? 0 : 1);
    for (std::size_t l = 0; l < 5; ++l) {
      EXPECT_EQ(s["Label" + std::to_string(l + 1)], z.labels[l]);
    }
    EXPECT_EQ(s["Z-Backlight"], z.backlight);
    EXPECT_EQ(s["Z-IR"], z.ir);
    EXPECT_EQ(s["Z-Page"], z.paging);
    EXPECT_EQ(s["R-Backlight"], remote.backlight);
    EXPECT_EQ(s["R-IR"], remote.ir);
    EXPECT_FALSE(d.contains("incomplete"));
  }
  EXPECT_EQ(doc["devices"][0]["address"], "Z0");
  EXPECT_EQ(doc["devices"][0]["row"], "Source Control Z-A");
  EXPECT_EQ(doc["devices"][0]["name"], "Hall");
  EXPECT_EQ(doc["devices"][1]["name"], "");

  const Json& a1 = doc["devices"][2];
  EXPECT_EQ(a1["address"], "A1");
  EXPECT_EQ(a1["name"], "Amp rack left");
  EXPECT_EQ(a1["channels"], 4);
  const Json& a3 = doc["devices"][3];
  EXPECT_EQ(a3["channels"], 2);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(a1["settings"]["Level" + std::to_string(c + 1)],
              amp('1').levels[static_cast<std::size_t>(c)]);
  }
  EXPECT_EQ(a3["settings"],
            Json::parse("{\"Level1\": " + std::to_string(amp('3').levels[0]) +
                        ", \"Level2\": " + std::to_string(amp('3').levels[1]) + "}"));
  EXPECT_EQ(doc["devices"][4]["address"], "S5");
  EXPECT_EQ(doc["devices"][4]["settings"], Json::object());
}

TEST_P(InstallationCliTest, AZoneEntryIsWhatSaveToPcWrites) {
  ASSERT_EQ(run({"backup", file()}).status, 0);
  ASSERT_EQ(run({"save-config", "Z2", (dir / "z2.cfg").string()}).status, 0);
  const InstallationRead read = readInstallationFile(file());
  ASSERT_TRUE(read.installation) << read.problem;
  const KeyValueList entry = configurationOf(read.installation->devices[1]);
  std::string text;
  for (const std::string& line : entry.lines()) text += line + "\r\n";
  EXPECT_EQ(text, test::readFile(dir / "z2.cfg"));
}

TEST_P(InstallationCliTest, VerifyListsExactlyWhatChangedAndRestoreBringsItBack) {
  ASSERT_EQ(run({"backup", file()}).status, 0);
  const sim::SourceControllerConfig zoneBefore = zone('0');
  const sim::AmplifierConfig ampBefore = amp('1');

  zone('0').level = 5;
  amp('1').levels[1] = 30;
  const Outcome v = run({"verify", file()});
  EXPECT_EQ(v.status, 1);
  const std::vector<std::string> expected = {
      // In the units of "mlink read" and "mlink set": the zone's level.
      "changed\tZ0\tLevel\t" + std::to_string(zoneBefore.level) + "\t5",
      "changed\tA1\tLevel2\t" + std::to_string(ampBefore.levels[1]) + "\t30"};
  EXPECT_EQ(v.lines("changed\t"), expected) << v.out;
  EXPECT_TRUE(v.lines("missing\t").empty());
  EXPECT_TRUE(v.lines("new\t").empty());
  EXPECT_TRUE(v.lines("unread\t").empty());
  EXPECT_TRUE(v.sets().empty());  // verify only asks

  const Outcome j = run({"--json", "verify", file()});
  EXPECT_EQ(j.status, 1);
  const auto doc = nlohmann::json::parse(j.out);
  ASSERT_EQ(doc["differences"].size(), 2u);
  EXPECT_EQ(doc["differences"][0],
            nlohmann::json::parse(R"({"kind":"changed","address":"Z0","key":"Level","file":)" +
                                  std::to_string(zoneBefore.level) + R"(,"device":5})"));
  EXPECT_EQ(doc["differences"][1]["key"], "Level2");

  const Outcome restored = run({"restore", file()});
  EXPECT_EQ(restored.status, 0) << restored.out << restored.err;
  EXPECT_EQ(zone('0').level, zoneBefore.level);
  EXPECT_EQ(amp('1').levels, ampBefore.levels);
  // Only what differs from the state read just before goes out: the zone's
  // level and the amplifier's fader.
  EXPECT_EQ(restored.sets(),
            (std::vector<std::string>{
                "Request: <Z0.R0,LA-" + std::to_string(zoneBefore.level) + ">",
                "Request: <A1.R1,L2-" + std::to_string(ampBefore.levels[1]) + ">"}));
  // Only the devices of the file are looked for, not all 27 addresses.
  EXPECT_TRUE(restored.lines("Discovery started.").empty());
  EXPECT_EQ(restored.lines("Request: <Z1.").size(), 0u);

  const Outcome again = run({"verify", file()});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_TRUE(again.lines("changed\t").empty());
}

TEST_P(InstallationCliTest, RestoreBringsBackTheNames) {
  ASSERT_EQ(run({"backup", file()}).status, 0);
  test::writeFile(dir / "devnames.lst", "Z0=Kitchen\r\nS5=Rack power\r\n");
  const Outcome r = run({"restore", file()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(test::readFile(dir / "devnames.lst"),
            "Z0=Hall\r\nS5=Rack power\r\nA1=Amp rack left\r\n");
}

TEST_P(InstallationCliTest, RestoreOfNamedDevicesLeavesTheOthers) {
  ASSERT_EQ(run({"backup", file()}).status, 0);
  zone('0').level = 5;
  amp('1').levels[0] = 30;
  const Outcome r = run({"restore", file(), "A1"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(zone('0').level, 5);
  EXPECT_EQ(amp('1').levels[0], 10);
  EXPECT_EQ(r.sets(), std::vector<std::string>{"Request: <A1.R1,L1-10>"});

  const Outcome unknown = run({"restore", file(), "Z7"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("holds no device Z7"), std::string::npos) << unknown.err;
  EXPECT_TRUE(unknown.lines("Request: ").empty());
}

TEST_P(InstallationCliTest, DryRunListsTheFramesAndSendsNoSetting) {
  ASSERT_EQ(run({"backup", file()}).status, 0);
  zone('2').mic = 0;
  amp('3').levels[1] = 0;
  const Outcome r = run({"restore", "--dry-run", file()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.sets().empty()) << r.out;
  EXPECT_EQ(zone('2').mic, 0);
  EXPECT_EQ(amp('3').levels[1], 0);
  // What differs, and nothing else.
  EXPECT_EQ(r.lines("would send "),
            (std::vector<std::string>{"would send <Z2.R2,M1-10>", "would send <A3.R3,L2-20>"}));
  // The names stay as they are.
  EXPECT_EQ(test::readFile(dir / "devnames.lst"), "Z0=Hall\r\nA1=Amp rack left\r\n");
}

TEST_P(InstallationCliTest, ABackupThatIsNotCompleteLeavesTheOldFileAsItWas) {
  ASSERT_EQ(run({"backup", file()}).status, 0);
  const std::string old = test::readFile(dir / "site.json");
  sim::Scenario s = quietDemo(GetParam());
  s.devices[0].settings = [&] {
    auto z = std::get<sim::SourceControllerConfig>(s.devices[0].settings);
    z.remote.reset();
    return z;
  }();
  SimLink silent(s, clock, false);
  const Outcome r = runOn(silent, {"backup", file()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lines("backup: Z0 incomplete"),
            std::vector<std::string>{"backup: Z0 incomplete: R-Backlight, R-IR"});
  EXPECT_EQ(r.errors(), std::vector<std::string>{"mlink: backup: nothing saved to " + file() +
                                                 ": Z0 did not give R-Backlight, R-IR"});
  EXPECT_EQ(test::readFile(dir / "site.json"), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
      << "the folder holds the name list and the old file, nothing new";

  // Verify cannot vouch for what it cannot read.
  const Outcome v = runOn(silent, {"verify", file()});
  EXPECT_EQ(v.status, 1);
  EXPECT_EQ(v.lines("unread\t"),
            (std::vector<std::string>{"unread\tZ0\tR-Backlight", "unread\tZ0\tR-IR"}));
}

// Answers lost now and then (a busy bus) are read again: the gaps of the
// first state read are filled from the next, and the backup is whole.
TEST_P(InstallationCliTest, AValueLostOnceIsReadAgainAndTheBackupIsWhole) {
  ASSERT_EQ(run({"backup", file()}).status, 0);
  const std::string quiet = test::readFile(dir / "site.json");
  fs::remove(dir / "site.json");
  sim::Scenario s = quietDemo(GetParam());
  s.lineFaults.answers.push_back({sim::AnswerFaultKind::Drop, "A1", 'L', 3, 2, 6});
  s.lineFaults.answers.push_back({sim::AnswerFaultKind::Drop, "Z0", 0, 5, 1, 6});
  SimLink lossy(s, clock, false);
  const Outcome r = runOn(lossy, {"backup", file()});
  EXPECT_EQ(r.status, 0) << r.err;
  const Json whole = Json::parse(quiet);
  Json again = Json::parse(test::readFile(dir / "site.json"));
  again["saved"] = whole["saved"];
  EXPECT_EQ(again, whole);
}

// With --partial what could be read is kept, marked partial, beside the good
// backup and never over it; a restore takes it, sending what it holds.
TEST_P(InstallationCliTest, APartialBackupGoesUnderANameOfItsOwn) {
  ASSERT_EQ(run({"backup", file()}).status, 0);
  const std::string old = test::readFile(dir / "site.json");
  sim::Scenario s = quietDemo(GetParam());
  s.lineFaults.answers.push_back(
      {sim::AnswerFaultKind::Drop, "A1", 'L', 3, 0, 6});  // every read again too
  SimLink silent(s, clock, false);
  const Outcome r = runOn(silent, {"backup", "--partial", file()});
  EXPECT_EQ(r.status, 1);
  const fs::path partial = dir / "site.partial.json";
  EXPECT_EQ(r.errors(),
            std::vector<std::string>{"mlink: backup: incomplete, saved as " + partial.string() +
                                     ": A1 did not give channels, Level3, Level4"});
  EXPECT_EQ(test::readFile(dir / "site.json"), old);
  const Json doc = Json::parse(test::readFile(partial));
  EXPECT_EQ(doc["partial"], true);
  const Json& a1 = doc["devices"][2];
  EXPECT_FALSE(a1.contains("channels"));
  EXPECT_EQ(a1["incomplete"], Json::parse(R"(["channels", "Level3", "Level4"])"));
  EXPECT_EQ(a1["settings"].size(), 2u);

  const InstallationRead read = readInstallationFile(partial);
  ASSERT_TRUE(read.installation) << read.problem;
  EXPECT_TRUE(read.installation->partial);
  EXPECT_EQ(read.installation->devices[2].channels, kUnknownChannels);

  // Against the whole bus: the count the file lacks is a difference.
  const Outcome v = run({"verify", partial.string()});
  EXPECT_EQ(v.status, 1);
  EXPECT_EQ(v.lines("changed\t"),
            (std::vector<std::string>{"changed\tA1\tchannels\t\t4", "changed\tA1\tLevel3\t\t14",
                                      "changed\tA1\tLevel4\t\t16"}));
  amp('1').levels[0] = 30;
  const Outcome restored = run({"restore", partial.string()});
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(amp('1').levels[0], 10);
}

// The adapter pulled at several moments of a backup (during the discovery,
// the zones' reads, the amplifiers', at the very last frame): the old file
// stays byte for byte, nothing new appears, and one line says what was not read.
TEST_P(InstallationCliTest, ABackupCutByAnUnplugLeavesTheOldFileByteForByte) {
  ASSERT_EQ(run({"backup", file()}).status, 0);
  const std::string old = test::readFile(dir / "site.json");
  // Discovery asks 27 addresses, a zone takes 16 queries, an amplifier 4:
  // 67 frames in all.
  for (const int frames : {3, 26, 35, 50, 62, 66}) {
    sim::Scenario s = quietDemo(GetParam());
    s.lineFaults.unplugAfterFrames = frames;
    SimLink pulled(s, clock, false);
    const Outcome r = runOn(pulled, {"backup", file()});
    EXPECT_EQ(r.status, 1) << frames;
    EXPECT_TRUE(r.lines("backup: ").back().rfind("backup: nothing saved to ", 0) == 0)
        << frames << ": " << r.out;
    ASSERT_EQ(r.errors().size(), 1u) << frames << ": " << r.err;
    EXPECT_EQ(r.errors()[0].rfind("mlink: backup: nothing saved to " + file() +
                                      ": the connection to the bus was lost ",
                                  0),
              0u)
        << frames << ": " << r.err;
    EXPECT_EQ(test::readFile(dir / "site.json"), old) << frames;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << frames;
    EXPECT_TRUE(r.lines("backup: 5 devices saved").empty()) << frames;
  }
  // To a new name: no file at all.
  sim::Scenario s = quietDemo(GetParam());
  s.lineFaults.unplugAfterFrames = 40;
  SimLink pulled(s, clock, false);
  EXPECT_EQ(runOn(pulled, {"backup", (dir / "new.json").string()}).status, 1);
  EXPECT_FALSE(fs::exists(dir / "new.json"));
}

// A restore that loses its link sends nothing more, writes no name list and
// says what went out and what did not, instead of calling it unconfirmed.
TEST_P(InstallationCliTest, ARestoreCutByAnUnplugSendsAndWritesNothingMore) {
  ASSERT_EQ(run({"backup", file()}).status, 0);
  const std::string names = "Z0=Kitchen\r\nS5=Rack power\r\n";
  struct Case {
    int frames;
    const char* summary;  // the beginning of the line after the loss
  };
  // A probe of each of the file's five devices; Z0: 16 queries and the 4
  // settings that differ (Source, Level, Mic, Pgm); Z2: 16 queries, nothing
  // differs; then the amplifiers' reads.
  const std::vector<Case> cases = {
      {3,
       "restore: the connection to the bus was lost during the discovery; not sent: "
       "Z0, Z2, A1, A3, S5; no name stored"},
      {10,
       "restore: the connection to the bus was lost at Z0; done before: none; Z0 took "
       "nothing; not sent: Z2, A1, A3, S5; no name stored"},
      {23,
       "restore: the connection to the bus was lost at Z0; done before: none; Z0 took only "
       "Source, Level; not sent: Z2, A1, A3, S5; no name stored"},
      {43,
       "restore: the connection to the bus was lost at A1; done before: Z0, Z2; A1 took "
       "nothing; not sent: A3, S5; no name stored"},
  };
  for (const Case& c : cases) {
    test::writeFile(dir / "devnames.lst", names);
    sim::Scenario s = quietDemo(GetParam());
    auto& z0 = std::get<sim::SourceControllerConfig>(s.devices[0].settings);
    z0.source = 3;
    z0.level = 5;
    z0.mic = 0;
    z0.pgm = 0;
    s.lineFaults.unplugAfterFrames = c.frames;
    SimLink pulled(s, clock, false);
    const Outcome r = runOn(pulled, {"restore", file()});
    EXPECT_EQ(r.status, 1) << c.frames;
    EXPECT_EQ(r.lines("restore: ").back(), c.summary) << c.frames << '\n' << r.out;
    EXPECT_TRUE(r.lines("restore: Z0 answered none").empty()) << c.frames << '\n' << r.out;
    EXPECT_EQ(r.errors(), std::vector<std::string>{"mlink: " + std::string(c.summary)}) << c.frames;
    EXPECT_EQ(test::readFile(dir / "devnames.lst"), names) << c.frames;
  }
}

// Silence on channels 3 and 4 (a dropped answer, a lost link) tells nothing
// about an amplifier's channels; only a refusal of both makes it a
// two-channel one.
TEST_P(InstallationCliTest, SilenceOnChannelsThreeAndFourLeavesTheChannelCountUnread) {
  struct Case {
    const char* what;
    std::function<void(sim::Scenario&)> fault;
  };
  const std::vector<Case> cases = {
      {"silent",
       [](sim::Scenario& s) {
         s.lineFaults.answers.push_back({sim::AnswerFaultKind::Drop, "A1", 'L', 3, 2, 6});
       }},
      {"unplugged", [](sim::Scenario& s) { s.lineFaults.unplugAfterFrames = 2; }},
  };
  for (const Case& c : cases) {
    sim::Scenario s = quietDemo(GetParam());
    c.fault(s);
    SimLink faulty(s, clock, false);
    const Outcome r = runOn(faulty, {"read", "A1"});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_TRUE(r.lines("channels=").empty()) << c.what << '\n' << r.out;
    EXPECT_EQ(r.lines("amp-level-1=").size(), 1u) << c.what << '\n' << r.out;

    SimLink again(s, clock, false);
    const Outcome j = runOn(again, {"--json", "read", "A1"});
    const auto doc = nlohmann::json::parse(j.out);
    EXPECT_TRUE(doc["values"]["channels"].is_null()) << c.what;
    EXPECT_EQ(doc["unread"], nlohmann::json::parse(R"(["channels", "amp-level-3", "amp-level-4"])"))
        << c.what;
  }

  sim::Scenario s = quietDemo(GetParam());
  s.lineFaults.answers.push_back(
      {sim::AnswerFaultKind::Drop, "A1", 'L', 3, 0, 6});  // every read again too
  SimLink silent(s, clock, false);
  const Outcome b = runOn(silent, {"backup", file()});
  EXPECT_EQ(b.status, 1);
  EXPECT_EQ(b.lines("backup: A1 incomplete"),
            std::vector<std::string>{"backup: A1 incomplete: channels, Level3, Level4"});
  EXPECT_FALSE(fs::exists(dir / "site.json"));

  // A3 refuses channels 3 and 4: two channels, and nothing unread.
  const Outcome two = run({"read", "A3"});
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(two.lines("channels="), std::vector<std::string>{"channels=2"});
}

TEST_P(InstallationCliTest, ADeviceGoneFromTheBusIsMissing) {
  ASSERT_EQ(run({"backup", file()}).status, 0);
  sim::Scenario s = quietDemo(GetParam());
  removeDevice(s, 'A', '3');
  s.devices.push_back({'S', '7', std::nullopt, "", sim::SequencerConfig{}, std::nullopt});
  SimLink changed(s, clock, false);
  changed.bus().sourceController('2')->state().level = 0;

  const Outcome v = runOn(changed, {"verify", file()});
  EXPECT_EQ(v.status, 1);
  EXPECT_EQ(v.lines("missing\t"), std::vector<std::string>{"missing\tA3"});
  EXPECT_EQ(v.lines("new\t"), std::vector<std::string>{"new\tS7"});

  const Outcome r = runOn(changed, {"restore", file()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lines("restore: A3"),
            std::vector<std::string>{"restore: A3 is not on the bus; not restored"});
  EXPECT_EQ(changed.bus().sourceController('2')->state().level, 12);  // the others still are
}

TEST_P(InstallationCliTest, AZoneThatFallsSilentAfterDiscoveryIsNotCountedAsRestored) {
  ASSERT_EQ(run({"backup", file()}).status, 0);
  sim::Scenario s = quietDemo(GetParam());
  // Z0 answers the discovery's probe and then nothing more.
  s.lineFaults.answers.push_back({sim::AnswerFaultKind::Drop, "Z0", 0, 2, 0, 6});
  SimLink silent(s, clock, false);
  const Outcome r = runOn(silent, {"restore", file()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lines("restore: "),
            std::vector<std::string>{
                "restore: Z0 answered none of its queries; its settings were sent unconfirmed"});
}

TEST_P(InstallationCliTest, AnEmptyBusSavesNothing) {
  sim::Scenario s = quietDemo(GetParam());
  s.devices.clear();
  SimLink empty(s, clock, false);
  test::writeFile(dir / "site.json", "old");
  const Outcome r = runOn(empty, {"backup", file()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lines("backup: ").back(), "backup: no device found; nothing saved");
  EXPECT_EQ(test::readFile(dir / "site.json"), "old");
}

TEST_P(InstallationCliTest, AFileThatCannotBeUsedIsRefusedBeforeAnythingIsSent) {
  ASSERT_EQ(run({"backup", file()}).status, 0);
  const std::string good = test::readFile(dir / "site.json");
  Json later = Json::parse(good);
  later["version"] = 2;
  Json other = Json::parse(good);
  other["format"] = "switch-config";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"corrupt", "{\"format\": \"morvaline-link-installation\" \"version\": 1}"},
      {"truncated", good.substr(0, good.size() - 40)},
      {"wrong format", other.dump()},
      {"later version", later.dump()},
      {"a number beyond a double", good.substr(0, good.size() - 3) + ", \"x\": 1e400}"},
      {"nested 60,000 deep", good.substr(0, good.size() - 3) + ", \"x\": " +
                                 std::string(60000, '[') + std::string(60000, ']') + "}"},
  };
  zone('0').level = 1;
  const std::string path = (dir / "bad.json").string();
  const std::vector<std::vector<std::string>> commands = {
      {"restore", path}, {"verify", path}, {"restore", "--dry-run", path}};
  for (const auto& [what, text] : files) {
    test::writeFile(path, text);
    for (const std::vector<std::string>& command : commands) {
      const Outcome r = run(command);
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_EQ(r.err.rfind("mlink: " + path + ": ", 0), 0u) << what << ": " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
      EXPECT_TRUE(r.lines("Request: ").empty()) << what << ": " << r.out;
    }
  }
  // Not a file at all: refused at once, a FIFO not waited on.
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  for (const std::vector<std::string>& command : commands) {
    const Outcome r = run(command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mlink: " + path + ": is a FIFO, not a regular file\n");
  }
  EXPECT_EQ(zone('0').level, 1);
}

// A place the backup cannot be written to is found before the bus is read.
TEST_P(InstallationCliTest, ABadOutputPathIsRefusedBeforeTheBusIsRead) {
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.json");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {(dir / "no-folder" / "site.json").string(), "No such file or directory"},
      {(dir / "folder.json").string(), "is a folder"},
  };
  for (const auto& [target, why] : cases) {
    const Outcome r = run({"backup", target});
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_EQ(r.err, "mlink: cannot write " + target + ": " + why + "\n");
    EXPECT_TRUE(r.lines("Request: ").empty()) << r.out;
  }
  // A FIFO that nobody reads is only found at the write: nothing waits on it.
  const Outcome fifo = run({"backup", (dir / "fifo.json").string()});
  EXPECT_EQ(fifo.status, 1);
  EXPECT_EQ(fifo.errors(),
            std::vector<std::string>{"mlink: Cannot create file \"" + (dir / "fifo.json").string() +
                                     "\". nothing reads from it"});
  EXPECT_EQ(fs::symlink_status(dir / "fifo.json").type(), fs::file_type::fifo);
}

// Runs `mlink --sim --pace backup FILE` and kills it with SIGKILL as soon as
// its progress names the given step; returns false when it ended first.
bool killBackupAt(const test::TempDir& dir, const std::string& file, const std::string& step) {
  int err[2];
  if (pipe(err) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], STDERR_FILENO);
    close(err[0]);
    close(err[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    const std::string program = mlink::test::binaryDir() + "/mlink";
    const std::string workdir = dir.path().string();
    execl(program.c_str(), "mlink", "--sim", "--pace", "--workdir", workdir.c_str(), "backup",
          file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  std::string seen;
  bool killed = false;
  pollfd p{err[0], POLLIN, 0};
  char c = 0;
  while (poll(&p, 1, 30'000) > 0 && read(err[0], &c, 1) == 1) {
    seen += c;
    if (seen.find(step) != std::string::npos) {
      killed = kill(pid, SIGKILL) == 0;
      break;
    }
  }
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return killed && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(InstallationBackupKillTest, AKilledBackupLeavesTheOldFileWhole) {
  test::TempDir dir;
  const std::string file = (dir / "site.json").string();
  const std::string old = "{\"format\": \"morvaline-link-installation\", \"version\": 1}\n";
  test::writeFile(file, old);

  // In the middle of the state reads: nothing of the new file yet.
  ASSERT_TRUE(killBackupAt(dir, file, "device 3 of 5"));
  EXPECT_EQ(test::readFile(file), old);

  // As close to the write as the progress tells: the file is the old one or
  // the whole new one, never a part.
  if (killBackupAt(dir, file, "device 5 of 5")) {
    const std::string now = test::readFile(file);
    if (now != old) {
      const InstallationRead read = parseInstallation(now);
      ASSERT_TRUE(read.installation) << read.problem;
      EXPECT_EQ(read.installation->devices.size(), 5u);
    }
  }
}

}  // namespace
}  // namespace mlink
