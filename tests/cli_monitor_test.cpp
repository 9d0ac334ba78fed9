// mlink monitor and mlink history on the simulated bus, on a virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "monitor/monitor_record.h"
#include "sim/sim_link_factory.h"
#include "support/away_link.h"
#include "support/build_paths.h"
#include "support/cli_runner.h"
#include "system/sqlite_database.h"

namespace mlink {
namespace {

using test::CliOutcome;

// Runs monitor on a link it is given, then history on the same database file, and checks that both
// report the same events. The monitor has to run first, as history refuses a file that does not
// exist. Events are matched by fragments or line endings, because each printed line starts with a
// time. One scenario has a device falling silent and a channel overheating, another test loses the
// whole link for a while. The last two tests cover failure statuses and the parsers for durations
// and UTC times.
std::string overheatScenario() {
  return mlink::test::sourceDir() + "/data/sim/overheat.json";
}

// Counts lines, not occurrences: a line that holds the part twice adds one. Commas in a CSV part,
// as in ",A3,", make it match a whole field.
std::size_t countContaining(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(),
                    [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// The link and the command share one clock, so the scenario's times and --seconds run on the same
// scale. Declared first, the clock outlives the link.
CliOutcome monitorOverheat(const test::TempDir& dir, std::vector<std::string> args) {
  VirtualClock clock;
  std::string error;
  std::unique_ptr<Link> link = makeSimLink(overheatScenario(), false, clock, error);
  EXPECT_TRUE(link) << error;
  return test::runCli(dir, std::move(args), *link, clock);
}

TEST(CliMonitorTest, PrintsOneLinePerEventAndHistoryGivesBackWhatItStored) {
  test::TempDir dir;
  const std::string db = (dir / "h.sqlite").string();
  const CliOutcome r = monitorOverheat(dir, {"monitor", "--db", db, "--seconds", "180"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = r.lines();
  // Only events on standard output: discovery and its frames are progress.
  EXPECT_EQ(countContaining(lines, "Discovery"), 0u) << r.out;
  // Shows that discovery did run, so the zero count above is not down to its having been skipped.
  EXPECT_NE(r.err.find("Discovery finished."), std::string::npos) << r.err;
  EXPECT_EQ(countContaining(lines, "Request:"), 0u);
  // Five devices appear. "Z2 answers again" contains the word too but does not end with it, so the
  // comeback is not counted here.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.ends_with(" answers"); }),
            5)
      << r.out;
  EXPECT_EQ(countContaining(lines, "Z2 stopped answering"), 1u) << r.out;
  EXPECT_EQ(countContaining(lines, "Z2 answers again"), 1u) << r.out;
  EXPECT_EQ(countContaining(lines, "A1 channel 2: 71 °C, above its threshold of 70 °C"), 1u)
      << r.out;
  EXPECT_EQ(countContaining(lines, "monitor stopped"), 1u);

  // history: the same events, and the samples of the device asked for.
  const CliOutcome csv = test::runCli(dir, {"history", "--db", db, "--csv", "--device", "A1"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> rows = csv.lines();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], "time,device,record,channel,value,text");
  EXPECT_EQ(countContaining(rows, ",A3,"), 0u);
  // 17 samples in 180 s is one every 10.6 s on average; as a lower bound it lets denser sampling
  // pass.
  EXPECT_GE(countContaining(rows, ",A1,temperature,2,"), 17u);
  // Events share the table with samples: channel and value stay empty, which gives the three
  // commas after the record name.
  EXPECT_EQ(countContaining(rows, ",A1,threshold-crossed,,,"), 1u);

  const CliOutcome json = test::runCli(dir, {"history", "--db", db, "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  std::vector<std::string> printed;
  for (const auto& e : doc["events"]) printed.push_back(e["text"].get<std::string>());
  std::vector<std::string> shown;
  // Drops the time up to the first space, leaving the event text. Here shown is what the monitor
  // printed and printed is what history returned; comparing the vectors checks order and count as
  // well.
  for (const std::string& l : lines) shown.push_back(l.substr(l.find(' ') + 1));
  EXPECT_EQ(printed, shown);
}

TEST(CliMonitorTest, JsonLinesCarryTheEventKinds) {
  test::TempDir dir;
  const CliOutcome r = monitorOverheat(
      dir, {"monitor", "--db", (dir / "h.sqlite").string(), "--seconds", "60", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> kinds;
  for (const std::string& l : r.lines()) kinds.push_back(nlohmann::json::parse(l)["event"]);
  // Eight is one start, five appearances, one silence and one stop. The assertion also keeps
  // front() and back() off an empty vector.
  ASSERT_GE(kinds.size(), 8u);
  EXPECT_EQ(kinds.front(), "monitor-started");
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "appeared"), 5);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "stopped-answering"), 1);
  EXPECT_EQ(kinds.back(), "monitor-stopped");
}

TEST(CliMonitorTest, GoesOnAcrossAnUnplug) {
  test::TempDir dir;
  VirtualClock clock;
  test::AwayLink link(clock, 30'000, 60'000);
  const std::string db = (dir / "h.sqlite").string();
  const CliOutcome r = test::runCli(dir, {"monitor", "--db", db, "--seconds", "120"}, link, clock);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = r.lines();
  // One loss, one comeback: in the output and in the history alike.
  std::vector<std::string> linkLines;
  for (const std::string& l : lines) {
    if (l.ends_with(" link lost")) linkLines.push_back("lost");
    if (l.ends_with(" link back")) linkLines.push_back("back");
  }
  EXPECT_EQ(linkLines, (std::vector<std::string>{"lost", "back"})) << r.out;
  // A lost link must not be reported as devices falling silent.
  EXPECT_EQ(countContaining(lines, "stopped answering"), 0u) << r.out;
  // Samples went on after the link came back.
  const CliOutcome h = test::runCli(dir, {"history", "--db", db, "--json"});
  const nlohmann::json doc = nlohmann::json::parse(h.out);
  std::int64_t backMs = 0;
  std::vector<std::string> stored;
  for (const auto& e : doc["events"]) {
    if (e["event"] == "link-back") backMs = e["timeMs"];
    if (e["event"] == "link-back" || e["event"] == "link-lost") stored.push_back(e["event"]);
  }
  EXPECT_EQ(stored, (std::vector<std::string>{"link-lost", "link-back"}));
  // Zero means no link-back event was found; going on would then count samples from before the
  // loss too.
  ASSERT_GT(backMs, 0);
  const auto after = std::count_if(doc["samples"].begin(), doc["samples"].end(),
                                   [&](const auto& s) { return s["timeMs"] > backMs; });
  EXPECT_GT(after, 10);
}

TEST(CliMonitorTest, ExitStatusesOfUsageAndHistoryFailures) {
  test::TempDir dir;
  {
    // The block ends the database object's life before history opens the file. SQLite keeps
    // user_version for the application's own use; history takes 9 as a later format.
    SqliteDatabase later;
    ASSERT_TRUE(later.open(dir / "later.sqlite", true));
    ASSERT_TRUE(later.execute("PRAGMA user_version = 9"));
  }
  test::writeFile(dir / "junk.sqlite", std::string(8192, 'j'));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  const std::vector<Case> cases = {
      {{"history", "--db", (dir / "none.sqlite").string()}, 1, "no such file"},
      {{"history", "--db", (dir / "later.sqlite").string()}, 1, "written by a later version"},
      {{"history", "--db", (dir / "junk.sqlite").string()}, 1, "not a history database"},
      {{"history", "--since", "yesterday"}, 2, "--since must be a duration"},
      {{"history", "--until", "12/16/2026"}, 2, "--until must be a UTC time"},
      {{"history", "--csv", "--json"}, 2, "excludes"},
      {{"--sim", "monitor", "--metrics", "nowhere", "--seconds", "1"},
       2,
       "--metrics must be HOST:PORT"},
      {{"--sim", "monitor", "--db", (dir / "junk.sqlite").string(), "--seconds", "1"},
       1,
       "not a history database"},
  };
  for (const Case& c : cases) {
    const CliOutcome r = test::runCli(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // A refused file is left as it was.
  EXPECT_EQ(test::readFile(dir / "junk.sqlite"), std::string(8192, 'j'));
}

TEST(DurationAndTimeTest, ParsesWhatHistoryTakes) {
  EXPECT_EQ(parseDurationMs("90s"), 90'000);
  EXPECT_EQ(parseDurationMs("15m"), 900'000);
  EXPECT_EQ(parseDurationMs("2h"), 7'200'000);
  EXPECT_EQ(parseDurationMs("7d"), 604'800'000);
  EXPECT_EQ(parseDurationMs("45"), 45'000);
  // A unit needs a number and a minus sign is refused; a bare number, as in "45" above, counts as
  // seconds.
  EXPECT_EQ(parseDurationMs("m"), std::nullopt);
  EXPECT_EQ(parseDurationMs("-5m"), std::nullopt);
  EXPECT_EQ(parseUtcTime("1970-01-02"), 86'400'000);
  EXPECT_EQ(parseUtcTime("1970-01-01T01:02:03Z"), 3'723'000);
  EXPECT_EQ(parseUtcTime("1970-01-01 01:02"), 3'720'000);
  // Impossible dates and hours are refused, not rolled over into March or the next day.
  EXPECT_EQ(parseUtcTime("1970-02-30"), std::nullopt);
  EXPECT_EQ(parseUtcTime("1970-01-01T25:00"), std::nullopt);
  EXPECT_EQ(utcText(3'723'004), "1970-01-01T01:02:03.004Z");
}

}  // namespace
}  // namespace mlink
