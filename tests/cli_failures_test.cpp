// What mlink does when things go wrong: a lost link, an unread value, a
// restore aimed at the wrong device, a failure without a word.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "link/clock.h"
#include "sim/sim_link.h"
#include "sim/sim_link_factory.h"
#include "support/away_link.h"
#include "support/build_paths.h"
#include "support/cli_runner.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

namespace fs = std::filesystem;
using test::CliOutcome;
using Lines = std::vector<std::string>;

constexpr const char* kSimLost = "connection to the simulated adapter lost: unplugged";

std::size_t countStartingWith(const CliOutcome& r, const std::string& prefix) {
  return r.lines(prefix).size();
}

class CliFailureTest : public ::testing::Test {
 protected:
  test::TempDir dir;

  // A scenario file in the working folder.
  std::string scenario(const std::string& name, const std::string& json) {
    const fs::path path = dir / name;
    test::writeFile(path, json);
    return path.string();
  }
  CliOutcome run(const std::string& scenarioPath, std::vector<std::string> args) {
    args.insert(args.begin(), {"--sim=" + scenarioPath, "--workdir", dir.path().string()});
    return test::runCli(std::move(args));
  }
};

TEST_F(CliFailureTest, ALinkLostInTheMiddleEndsEveryCommandWithOneLineAndStatusOne) {
  const std::string cfg = (dir / "zone.cfg").string();
  struct Case {
    const char* what;
    int framesBefore;  // frames answered before the adapter is pulled
    Lines args;
  };
  const std::vector<Case> cases = {
      {"discover", 5, {"discover"}},
      {"read", 5, {"read", "Z0"}},
      {"watch", 6, {"watch", "A1", "--seconds", "4"}},
      {"save-config", 5, {"save-config", "Z0", cfg}},
      {"restore-config", 20, {"restore-config", "Z0", cfg}},
  };
  for (const Case& c : cases) {
    test::writeFile(cfg, "old");
    if (std::string(c.what) == "restore-config") {
      test::writeFile(cfg,
                      "Type=Z\r\nSource=1\r\nLevel=10\r\nMic=3\r\nPgm=4\r\nMute=1\r\n"
                      "Label1=0\r\nLabel2=1\r\nLabel3=2\r\nLabel4=3\r\nLabel5=4\r\n"
                      "Z-Backlight=30\r\nZ-IR=1\r\nZ-Page=1\r\nR-Backlight=30\r\nR-IR=1\r\n");
    }
    const std::string before = test::readFile(cfg);
    const std::string bus = scenario("lost.json", R"({"interface": {"kind": "direct"},
          "devices": [{"address": "Z0"}, {"address": "A1"}],
          "lineFaults": {"unplugAfterFrames": )" + std::to_string(c.framesBefore) +
                                                      "}}");
    const CliOutcome r = run(bus, c.args);
    EXPECT_EQ(r.status, 1) << c.what << '\n' << r.out;
    EXPECT_EQ(countStartingWith(r, kSimLost), 1u) << c.what << '\n' << r.out;
    // After the loss nothing more goes into the link.
    const Lines out = r.lines();
    const auto lost = std::find(out.begin(), out.end(), kSimLost);
    EXPECT_TRUE(std::none_of(lost, out.end(),
                             [](const std::string& l) {
                               return l.rfind("Request: ", 0) == 0 || l.rfind("Response: ", 0) == 0;
                             }))
        << c.what << '\n'
        << r.out;
    EXPECT_EQ(r.err, "mlink: the connection to the bus was lost\n") << c.what;
    EXPECT_EQ(test::readFile(cfg), before) << c.what << ": the file must stay as it was";
  }
}

TEST_F(CliFailureTest, ALinkLostDuringTheProductIdWaitEndsTheUpdateAtOnce) {
  const std::string bus = scenario("silent-loader.json", R"({"interface": {"kind": "direct"},
      "devices": [{"address": "A1"}],
      "loader": {"device": "A1", "productId": 12, "powerOn": "start", "silent": true},
      "lineFaults": {"unplugAtMs": 1500}})");
  const CliOutcome r =
      run(bus, {"update", mlink::test::sourceDir() + "/data/firmware/demo_pid12.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(countStartingWith(r, kSimLost), 1u) << r.out;
  // Not the message box of a wrong product id: the adapter is missing.
  EXPECT_EQ(r.err.find("firmware doesn't belong to product!"), std::string::npos) << r.err;
  EXPECT_LT(countStartingWith(r, "PID"), 1u);
}

TEST_F(CliFailureTest, AGarbledAnswerIsNeitherShownNorSaved) {
  const std::string faults = mlink::test::sourceDir() + "/data/sim/faults.json";
  // Z2 answers its level queries garbled; it has level 12.
  const CliOutcome read = run(faults, {"read", "Z2"});
  EXPECT_EQ(read.status, 1);
  EXPECT_TRUE(read.lines("level=").empty()) << read.out;
  EXPECT_EQ(read.lines("mic=").size(), 1u) << read.out;
  EXPECT_EQ(read.err, "mlink: Z2 did not give level\n");

  const CliOutcome json = run(faults, {"--json", "read", "Z2"});
  const auto doc = nlohmann::json::parse(json.out);
  EXPECT_TRUE(doc["values"]["level"].is_null());
  EXPECT_EQ(doc["unread"], nlohmann::json::array({"level"}));
  EXPECT_FALSE(doc["ok"].get<bool>());

  const fs::path cfg = dir / "z2.cfg";
  test::writeFile(cfg, "old file");
  const CliOutcome save = run(faults, {"save-config", "Z2", cfg.string()});
  EXPECT_EQ(save.status, 1);
  EXPECT_EQ(save.err, "mlink: Z2 did not give Level; nothing saved\n");
  EXPECT_EQ(test::readFile(cfg), "old file");
}

// Z2's answers to its M parameter come garbled (the first `count` of them;
// 0: all): a change whose acknowledgement is lost while the device takes it.
std::string lostAcknowledgementScenario(int count) {
  return R"({
  "name": "lost-ack",
  "interface": { "kind": "packet", "serial": "10 32 54 76 01", "mark": "A" },
  "devices": [ { "address": "Z2", "pgm": 15 } ],
  "lineFaults": { "answers": [ { "fault": "garble", "device": "Z2", "parameter": "M", "count": )" +
         std::to_string(count) + R"( } ] }
})";
}

TEST_F(CliFailureTest, ASetWhoseAcknowledgementIsUnclearFollowsTheValueReadBack) {
  struct Case {
    int garbled;  // answers of Z2's M parameter that come garbled
    int status;
    const char* error;
  };
  const std::vector<Case> cases = {
      // The set's answer only: the value read back is the new one.
      {1, 0, ""},
      // The read-back garbled too: nothing says the device took it.
      {0, 1,
       "mlink: Z2 did not acknowledge the change (BadAnswer), and reading it back gave no "
       "value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.garbled);
    VirtualClock clock;
    std::string error;
    std::unique_ptr<Link> link = makeSimLink(
        scenario("lost-ack.json", lostAcknowledgementScenario(c.garbled)), false, clock, error);
    ASSERT_TRUE(link) << error;
    const CliOutcome r = test::runCli(dir, {"set", "Z2", "pgm", "9"}, *link, clock);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.errors(), std::string(c.error).empty() ? Lines{} : Lines{c.error});
    // The set and one query, once.
    EXPECT_EQ(r.lines("Request: "), (Lines{"Request: <Z2.R2,M2-09>", "Request: <Z2.R2,M2-?\?>"}));
    // The device took the value either way: the set reached it.
    EXPECT_EQ(dynamic_cast<sim::SimLink&>(*link).bus().sourceController('2')->state().pgm, 9);
  }
}

TEST_F(CliFailureTest, RestoreChangesNoDeviceThatWasNotChosen) {
  const fs::path cfg = dir / "zone.cfg";
  ASSERT_EQ(run("", {"save-config", "Z0", cfg.string()}).status, 0);

  // A zone's configuration is never sent to an amplifier, nor its remote
  // rows to the wall remote of another zone: refused before the file is read.
  const CliOutcome amp = run("", {"restore-config", "A1", cfg.string()});
  EXPECT_EQ(amp.status, 1);
  EXPECT_TRUE(amp.lines("Request: ").empty()) << amp.out;
  EXPECT_NE(amp.err.find("A1 is not a source controller"), std::string::npos) << amp.err;

  // A zone that is not on the bus acknowledges nothing.
  const CliOutcome missing = run("", {"restore-config", "Z4", cfg.string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Z4 did not acknowledge Source, Level"), std::string::npos)
      << missing.err;
}

TEST_F(CliFailureTest, EveryFailureSaysWhyOnStandardError) {
  struct Case {
    Lines args;
    int status;
    std::string err;  // the beginning of standard error
  };
  const std::vector<Case> cases = {
      {{"--sim", "set", "Z4", "level", "5"}, 1, "mlink: Z4 did not acknowledge the change"},
      {{"--sim", "read", "Z4"}, 1, "mlink: Z4 did not answer"},
      {{"--workdir", "/nonexistent-mlink", "names", "list"}, 2, "mlink: --workdir: "},
      {{"--sim", "read"}, 2, "mlink: address is required"},
      {{"--sim", "update", (dir / "missing.bin").string()},
       1,
       "mlink: " + (dir / "missing.bin").string() + ": no such file"},
      {{"--sim", "bogus"}, 2, "mlink: unknown command \"bogus\""},
      {{"--port", "/dev/does-not-exist-mlink", "read", "Z0"}, 1, "mlink: no interface found"},
  };
  for (const Case& c : cases) {
    const CliOutcome r = test::runCli(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << c.args.back() << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args.back() << ": " << r.err;
  }
  // Nothing goes into a link that the start-up search did not find.
  const CliOutcome r = test::runCli(dir, {"--port", "/dev/does-not-exist-mlink", "read", "Z0"});
  EXPECT_TRUE(r.lines("Request: ").empty()) << r.out;
}

// mlink on the demo bus whose adapter is pulled `awayAt` into the run and
// found again `awayFor` later (or never, when zero), all on a virtual clock.
CliOutcome runAcrossAnUnplug(const test::TempDir& dir, const std::vector<std::string>& command,
                             std::chrono::seconds awayAt, std::chrono::seconds awayFor) {
  VirtualClock clock;
  const std::int64_t away = std::chrono::milliseconds(awayAt).count();
  const std::optional<std::int64_t> back =
      awayFor.count() > 0 ? std::optional(away + std::chrono::milliseconds(awayFor).count())
                          : std::nullopt;
  test::AwayLink link(clock, away, back);
  return test::runCli(dir, command, link, clock);
}

constexpr const char* kLost = kSimLost;
constexpr const char* kBack = "connection to simulated bus back";

TEST(CliLinkLossTest, WatchGoesOnAcrossAnUnplug) {
  test::TempDir dir;
  const CliOutcome r = runAcrossAnUnplug(dir, {"watch", "A1", "--seconds", "20"},
                                         std::chrono::seconds(4), std::chrono::seconds(4));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(countStartingWith(r, kLost), 1u) << r.out;
  EXPECT_EQ(countStartingWith(r, kBack), 1u) << r.out;
  // The poll read the amplifier's temperatures before the loss and again
  // after it (watch prints a value only when it changes, so the answers show it).
  const std::vector<std::string> lines = r.lines();
  const auto lost = std::find(lines.begin(), lines.end(), kLost);
  const auto isTemperature = [](const std::string& l) {
    return l.rfind("Response: <R1.A1,At-", 0) == 0;
  };
  EXPECT_TRUE(std::any_of(lines.begin(), lost, isTemperature)) << r.out;
  EXPECT_TRUE(std::any_of(lost, lines.end(), isTemperature)) << r.out;
  // A page greyed while the link is away holds no value of the device:
  // nothing of it is printed as if the device had said so.
  const auto printed = [&](const std::string& key) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(key + "=", 0) == 0; });
  };
  EXPECT_EQ(printed("amp-level-1"), 1) << r.out;
  EXPECT_EQ(printed("channels"), 1) << r.out;
  EXPECT_EQ(printed("temperature-1"), 1) << r.out;
}

TEST(CliLinkLossTest, SniffGoesOnAcrossAnUnplug) {
  test::TempDir dir;
  const CliOutcome r = runAcrossAnUnplug(dir, {"sniff", "--seconds", "8"}, std::chrono::seconds(2),
                                         std::chrono::seconds(2));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(countStartingWith(r, kLost), 1u) << r.out;
  EXPECT_EQ(countStartingWith(r, kBack), 1u) << r.out;
}

TEST(CliLinkLossTest, WatchOfALinkThatStaysAwayFailsAtItsEnd) {
  test::TempDir dir;
  const CliOutcome r = runAcrossAnUnplug(dir, {"watch", "A1", "--seconds", "5"},
                                         std::chrono::seconds(2), std::chrono::seconds(0));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(countStartingWith(r, kLost), 1u) << r.out;
  EXPECT_NE(r.err.find("mlink: the connection to the bus was lost"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace mlink
