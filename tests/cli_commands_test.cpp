// mlink discover, sniff, raw and names: the window's BusSession driven from the
// command line, against the in-process demo bus and against a
// pseudo-terminal playing a direct serial adapter.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/build_paths.h"
#include "support/cli_runner.h"
#include "support/mlink_sim_process.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using test::CliOutcome;
using test::MlinkSimProcess;
using test::PtyPeer;
using test::runCli;
using Lines = std::vector<std::string>;

// A direct serial adapter with devices that answer a status query: the
// given mark ('A' acknowledges, 'N' refuses) for each address.
void playSerialBus(PtyPeer& peer, std::vector<std::pair<std::string, char>> devices) {
  peer.start(PtyPeer::answeringFrames([devices](const std::string& req) {
    std::string answers;
    for (const auto& [address, mark] : devices) {
      if (req.substr(1, 2) != address) continue;
      answers += std::string{
          '<', 'R', req[2], '.', req[1], req[2], ',', mark, req[8], '-', mark == 'N' ? '?' : '2',
          '1', '>'};
    }
    return answers;
  }));
}

Lines emptyBusDiscovery() {
  Lines lines{"Discovery started."};
  const std::pair<char, const char*> scans[] = {{'Z', "searching source controllers..."},
                                                {'A', "searching amplifiers..."},
                                                {'S', "searching power sequencers..."}};
  for (const auto& [type, heading] : scans) {
    lines.push_back(heading);
    for (char i = '0'; i <= '8'; ++i) {
      lines.push_back(std::string("Request: <") + type + i + ".R" + i + ",s1-??>");
    }
  }
  lines.push_back("Discovery finished.");
  return lines;
}

TEST(CliDiscoverTest, ListsTheDemoBusAfterTheSettingsAndTheLog) {
  test::TempDir workdir;
  test::writeFile(workdir / "pelloway.ini", "ALLOW_CONFIG\r\nALLOW_UPDATE\r\n");
  test::writeFile(workdir / "devnames.lst", "z0=Hall\r\nA3=Amp\track\r\n");
  const CliOutcome r = runCli(workdir, {"--sim", "discover"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Lines lines = r.lines();
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 5),
            (Lines{"ALLOW_CONFIG", "ALLOW_UPDATE", "TESSAPORT QX-4 initialized",
                   "   SN: 41 01 - 76 54 32 10", "Discovery started."}));
  EXPECT_EQ(
      Lines(lines.end() - 6, lines.end()),
      (Lines{"Discovery finished.", "Z0\tSource Control Z-A\tHall", "Z2\tSource Control Z-C\t",
             "A1\tAmplifier A1\t", "A3\tAmplifier A3\tAmp\\x09rack", "S5\tSequencer S5\t"}));
  // Discovery does not write the name list.
  EXPECT_EQ(test::readFile(workdir / "devnames.lst"), "z0=Hall\r\nA3=Amp\track\r\n");
}

TEST(CliDiscoverTest, JsonListsTheDevices) {
  test::TempDir workdir;
  const CliOutcome r = runCli(workdir, {"--sim", "--json", "discover"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  ASSERT_EQ(doc["devices"].size(), 5u);
  EXPECT_EQ(doc["devices"][3]["address"], "A3");
  EXPECT_EQ(doc["devices"][3]["text"], "Amplifier A3");
  EXPECT_EQ(doc["log"].back(), "Discovery finished.");
  EXPECT_FALSE(std::filesystem::exists(workdir / "devnames.lst"));
}

TEST(CliDiscoverTest, FindsTheDemoBusBehindMlinkSim) {
  test::TempDir workdir;
  MlinkSimProcess sim;
  ASSERT_FALSE(sim.path().empty());
  const CliOutcome r = runCli(workdir, {"--port", sim.path(), "discover"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Lines lines = r.lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines.front(), "TESSAPORT QX-4 initialized");
  EXPECT_EQ(Lines(lines.end() - 5, lines.end()),
            (Lines{"Z0\tSource Control Z-A\t", "Z2\tSource Control Z-C\t", "A1\tAmplifier A1\t",
                   "A3\tAmplifier A3\t", "S5\tSequencer S5\t"}));
}

TEST(CliDiscoverTest, ADeviceThatRefusesTheStatusQueryIsLeftOut) {
  test::TempDir workdir;
  const std::string scenario = mlink::test::sourceDir() + "/data/sim/refusing.json";
  MlinkSimProcess sim(scenario);
  ASSERT_FALSE(sim.path().empty());
  for (const std::vector<std::string>& link : {std::vector<std::string>{"--port", sim.path()},
                                               std::vector<std::string>{"--sim=" + scenario}}) {
    std::vector<std::string> args = link;
    args.push_back("discover");
    const CliOutcome r = runCli(workdir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Lines lines = r.lines();
    EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
              (Lines{"Discovery finished.", "Z0\tSource Control Z-A\t", "A1\tAmplifier A1\t"}))
        << link[0];
  }
}

TEST(CliDiscoverTest, AnEmptyPacketBusGivesExactlyTheProbes) {
  test::TempDir workdir;
  const CliOutcome r =
      runCli(workdir, {"--sim=" + mlink::test::sourceDir() + "/data/sim/empty.json", "discover"});
  EXPECT_EQ(r.status, 0) << r.err;
  Lines expected{"TESSAPORT QX-4 initialized", "   SN: 41 01 - 76 54 32 10"};
  for (const std::string& l : emptyBusDiscovery()) expected.push_back(l);
  EXPECT_EQ(r.lines(), expected);
}

TEST(CliDiscoverTest, AnEmptySerialBusGivesExactlyTheProbes) {
  test::TempDir workdir;
  PtyPeer peer;
  playSerialBus(peer, {});
  const CliOutcome r = runCli(workdir, {"--port", peer.slavePath(), "discover"});
  EXPECT_EQ(r.status, 0) << r.err;
  Lines expected{"Open Pelloway interface initialized"};
  for (const std::string& l : emptyBusDiscovery()) expected.push_back(l);
  EXPECT_EQ(r.lines(), expected);
}

TEST(CliDiscoverTest, ARefusingDeviceIsLeftOut) {
  test::TempDir workdir;
  PtyPeer peer;
  playSerialBus(peer, {{"Z1", 'N'}, {"A4", 'A'}});
  const CliOutcome r = runCli(workdir, {"--port", peer.slavePath(), "discover"});
  EXPECT_EQ(r.status, 0) << r.err;
  const Lines lines = r.lines();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "Response: <R1.Z1,N1-?1> <-- PARAMETER NOT SUPPORTED"),
      lines.end());
  EXPECT_EQ(lines.back(), "A4\tAmplifier A4\t");
  EXPECT_EQ(lines[lines.size() - 2], "Discovery finished.");
}

TEST(CliDiscoverTest, WithoutAnInterfaceNothingIsSentAndTheReasonIsGiven) {
  test::TempDir workdir;
  const CliOutcome r =
      runCli(workdir, {"--port", "/dev/does-not-exist-mlink", "--attempts", "1", "discover"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lines(), Lines{"no Interface found"});
  EXPECT_EQ(r.err, "mlink: no interface found\n");
}

TEST(CliRawTest, SendsTheFrameAndLogsTheAnswer) {
  test::TempDir workdir;
  PtyPeer peer;
  playSerialBus(peer, {{"Z0", 'A'}});
  const CliOutcome answered =
      runCli(workdir, {"--port", peer.slavePath(), "raw", "<Z0.R0,s1-??>x"});
  EXPECT_EQ(answered.status, 0) << answered.err;
  EXPECT_EQ(answered.lines(), (Lines{"Open Pelloway interface initialized",
                                     "Request: <Z0.R0,s1-??>", "Response: <R0.Z0,A1-21>"}));

  const CliOutcome silent = runCli(workdir, {"--port", peer.slavePath(), "raw", "<Z5.R5,s1-??>"});
  EXPECT_EQ(silent.status, 1);
  EXPECT_EQ(silent.lines().back(), "Request: <Z5.R5,s1-??>");
}

TEST(CliRawTest, AFrameWithoutItsEndMarkIsAUsageErrorAndSendsNothing) {
  test::TempDir workdir;
  PtyPeer peer;
  peer.start();
  const CliOutcome r = runCli(workdir, {"--port", peer.slavePath(), "raw", "<Z0.R0,s1-??"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(peer.received().empty());
}

TEST(CliSniffTest, LogsEveryFrameSeenOnTheBus) {
  test::TempDir workdir;
  PtyPeer peer;
  // Once the adapter has been probed, a device reports twice; the first
  // report arrives in two pieces with a pause between them.
  peer.start([](PtyPeer& p, std::span<const std::uint8_t> chunk) {
    if (chunk.empty() || chunk.back() != 0xE7) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p.send("<Z0.R0,");
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    p.send("LA-15>");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    p.send("<R2.Z2,s1-10>");
  });
  const CliOutcome r = runCli(workdir, {"--port", peer.slavePath(), "sniff", "--seconds", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.lines(), (Lines{"Open Pelloway interface initialized", "Sniff: <Z0.R0,LA-15>",
                              "Sniff: <R2.Z2,s1-10>"}));
}

TEST(CliSniffTest, NeedsAnInterface) {
  test::TempDir workdir;
  const CliOutcome r =
      runCli(workdir, {"--port", "/dev/does-not-exist-mlink", "sniff", "--seconds", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(runCli(workdir, {"--sim", "sniff", "--seconds", "0"}).status, 2);
}

TEST(CliNamesTest, SetStoresTheNameAndListPrintsTheList) {
  test::TempDir workdir;
  test::writeFile(workdir / "devnames.lst", "Z0=Caf\xE9\r\nnote\r\n");
  const std::vector<std::string> noAdapter{"--port", "/dev/does-not-exist-mlink"};

  std::vector<std::string> set = noAdapter;
  set.insert(set.end(), {"names", "set", "A1", "Rack = left"});
  const CliOutcome stored = runCli(workdir, set);
  EXPECT_EQ(stored.status, 0) << stored.err;
  EXPECT_EQ(test::readFile(workdir / "devnames.lst"), "Z0=Caf\xE9\r\nnote\r\nA1=Rack = left\r\n");

  // A name the 8-bit code page cannot hold turns the file into UTF-8.
  set = noAdapter;
  set.insert(set.end(),
             {"names", "set", "S5", "\xD0\x9F\xD0\xB8\xD1\x82\xD0\xB0\xD0\xBD\xD0\xB8\xD0\xB5"});
  EXPECT_EQ(runCli(workdir, set).status, 0);
  EXPECT_EQ(test::readFile(workdir / "devnames.lst"),
            "\xEF\xBB\xBF"
            "Z0=Caf\xC3\xA9\r\nnote\r\nA1=Rack = left\r\n"
            "S5=\xD0\x9F\xD0\xB8\xD1\x82\xD0\xB0\xD0\xBD\xD0\xB8\xD0\xB5\r\n");

  std::vector<std::string> list = noAdapter;
  list.insert(list.end(), {"names", "list"});
  const CliOutcome listed = runCli(workdir, list);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.lines(), (Lines{"no Interface found", "Z0=Caf\xC3\xA9", "note", "A1=Rack = left",
                                   "S5=\xD0\x9F\xD0\xB8\xD1\x82\xD0\xB0\xD0\xBD\xD0\xB8\xD0\xB5"}));
}

TEST(CliNamesTest, BadAddressesAndNamesAreUsageErrors) {
  test::TempDir workdir;
  for (const Lines& args : {Lines{"names", "set", "Q1", "x"}, Lines{"names", "set", "Z9", "x"},
                            Lines{"names", "set", "z1", "x"}, Lines{"names", "set", "Z1", ""},
                            Lines{"names", "set", "Z1", "two\nlines"}, Lines{"names"}}) {
    EXPECT_EQ(runCli(workdir, args).status, 2) << args.back();
  }
  EXPECT_FALSE(std::filesystem::exists(workdir / "devnames.lst"));
}

TEST(CliNamesTest, AListThatCannotBeReadOrWrittenFails) {
  test::TempDir workdir;
  std::filesystem::create_directory(workdir / "devnames.lst");
  const CliOutcome r =
      runCli(workdir, {"--port", "/dev/does-not-exist-mlink", "names", "set", "Z0", "Hall"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("name list not saved: "), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("name list not saved: "), std::string::npos) << r.err;

  const CliOutcome listed =
      runCli(workdir, {"--port", "/dev/does-not-exist-mlink", "names", "list"});
  EXPECT_EQ(listed.status, 1);
  EXPECT_NE(listed.out.find("name list not read: "), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace mlink
