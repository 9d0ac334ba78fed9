// Text from the bus and from files is bytes until it is shown: a status
// answer whose value bytes are not ASCII goes through the monitor, its
// history, `history --json`/`--csv` and the metrics (which promtool
// accepts); a history written by someone else with texts that are not UTF-8
// and times beyond any calendar is read without a throw or an overflow; and
// every CSV export quotes and neutralises what a spreadsheet would misread.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "devices/csv_text.h"
#include "link/hex_text.h"
#include "monitor/history_export.h"
#include "monitor/history_store.h"
#include "monitor/metrics_text.h"
#include "sim/sim_link_factory.h"
#include "support/cli_runner.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "system/sqlite_database.h"

namespace mlink {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPromtoolPath = "/usr/bin/promtool";

// The fields of one CSV line as RFC 4180 reads them.
std::vector<std::string> csvFieldsOf(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The records of a CSV text (a quoted field may hold a line break).
std::vector<std::vector<std::string>> csvRecords(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::string record;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == '\n' && !quoted) {
      if (!record.empty() && record.back() == '\r') record.pop_back();
      records.push_back(csvFieldsOf(record));
      record.clear();
    } else {
      record += c;
    }
  }
  if (!record.empty()) records.push_back(csvFieldsOf(record));
  return records;
}

// promtool's word on a metrics text: its exit status and what it said.
test::ProgramRun promtool(const std::string& text) {
  test::TempDir dir;
  test::writeFile(dir / "metrics.txt", text);
  return test::runProgram({kPromtoolPath, "check", "metrics"}, 30'000, dir / "metrics.txt");
}

TEST(HostileTextTest, CsvFieldsComeBackAsTheyWereWithFormulasNeutralised) {
  struct Case {
    const char* field;
    const char* readBack;  // what a reader of RFC 4180 gets
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"A1, the hot one", "A1, the hot one"},
      {"say \"hot\"", "say \"hot\""},
      {"two\nlines", "two\nlines"},
      {"cr\r\nlf", "cr\r\nlf"},
      {"=HYPERLINK(\"http://example.invalid\",\"click\")",
       "'=HYPERLINK(\"http://example.invalid\",\"click\")"},
      {"+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"\tindented", "'\tindented"},
      {"\rreturn", "'\rreturn"},
      // Numbers are no formulas: a temperature stays a number.
      {"-12", "-12"},
      {"+0.5", "+0.5"},
      {"-1e3", "-1e3"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string line = csvLine({"2027-01-01T00:00:00.000Z", c.field, "last"}) + "\n";
    const auto records = csvRecords(line);
    ASSERT_EQ(records.size(), 1u) << line;
    ASSERT_EQ(records[0].size(), 3u) << line;
    EXPECT_EQ(records[0][1], c.readBack);
    EXPECT_EQ(records[0][2], "last");
  }
}

// A history written by another program (or damaged) that carries our
// mark: texts in no encoding, a comma and a line break in a device's name,
// a formula, and times beyond ±10 000 years.
void hostileHistory(const fs::path& path) {
  {
    HistoryStore made;
    ASSERT_TRUE(made.open(path, true));
    made.close();
  }
  SqliteDatabase db;
  ASSERT_TRUE(db.open(path, false));
  SqliteStatement event;
  ASSERT_TRUE(event.prepare(db, "INSERT INTO events VALUES (?, ?, ?, ?)"));
  const auto addEvent = [&](std::int64_t time, std::string device, std::string text) {
    event.reset();
    event.bind(1, time);
    event.bind(2, std::string_view(device));
    event.bind(3, std::string_view("state-changed"));
    event.bind(4, std::string_view(text));
    ASSERT_EQ(event.step(), SqliteStatement::Step::Done);
  };
  addEvent(1'800'000'000'000, "A1", "A1 state \xFF\xFE");
  addEvent(1'800'000'001'000, "A1,\nA2", "=HYPERLINK(\"http://example.invalid\",\"click\")");
  addEvent(std::numeric_limits<std::int64_t>::min(), "Z0", "long ago");
  addEvent(std::numeric_limits<std::int64_t>::max(), "Z0", "far ahead");
  ASSERT_TRUE(db.execute("INSERT INTO samples VALUES (1800000002000, 'A\xC3', 'meter', 1, 50)"));
}

TEST(HostileTextTest, AHistoryOfStrayBytesAndImpossibleTimesIsReadWithoutAThrow) {
  test::TempDir dir;
  const fs::path db = dir / "h.sqlite";
  hostileHistory(db);
  if (::testing::Test::HasFatalFailure()) return;

  const test::CliOutcome json = test::runCli(dir, {"history", "--db", db.string(), "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // Strict parsing: every string is UTF-8.
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  ASSERT_EQ(doc["events"].size(), 2u) << json.out;
  EXPECT_EQ(doc["events"][0]["text"], "A1 state \\xFF\\xFE");
  EXPECT_EQ(doc["samples"][0]["device"], "A\\xC3");
  EXPECT_NE(json.err.find("2 records with a time outside 10 000 years of 1970 were left out"),
            std::string::npos)
      << json.err;

  const test::CliOutcome whole = test::runCli(dir, {"--json", "history", "--db", db.string()});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_TRUE(nlohmann::json::accept(whole.out)) << whole.out;

  const test::CliOutcome csv = test::runCli(dir, {"history", "--db", db.string(), "--csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const auto rows = csvRecords(csv.out);
  ASSERT_EQ(rows.size(), 4u) << csv.out;  // the header, two events, one sample
  for (const auto& row : rows) EXPECT_EQ(row.size(), 6u) << csv.out;
  EXPECT_EQ(rows[2][1], "A1,\nA2");
  EXPECT_EQ(rows[2][5], "'=HYPERLINK(\"http://example.invalid\",\"click\")");

  const test::CliOutcome lines = test::runCli(dir, {"history", "--db", db.string()});
  ASSERT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(lines.lines().size(), 3u) << lines.out;
  EXPECT_EQ(utcText(std::numeric_limits<std::int64_t>::min()), "invalid time");
  EXPECT_EQ(utcText(kMaxRecordTimeMs).substr(0, 6), "11970-");
}

// A1 reports a status of two bytes that are no text; Z0 a name of its
// state in no encoding comes from the status texts.
std::string hostileScenario(const fs::path& dir) {
  const fs::path path = dir / "hostile.json";
  test::writeFile(path, R"({
  "name": "hostile",
  "interface": { "kind": "packet", "serial": "10 32 54 76 01", "mark": "A" },
  "devices": [
    { "address": "Z0", "status": "10", "level": 12 },
    { "address": "A1", "status": "00", "channels": 2, "levels": [10, 12], "temperatures": [40, 41], "drift": false },
    { "address": "S5", "statusBytes": "80FF" }
  ],
  "reports": [ { "atMs": 20000, "frames": ["<R1.A1,s1-\\xFF\\xFE>"] } ]
})");
  test::writeFile(dir / "states.txt",
                  "10=Paging \xE4"
                  "ctive \"now\"\n");
  return path.string();
}

TEST(HostileTextTest, AStatusOfStrayBytesGoesThroughTheMonitorItsHistoryAndItsMetrics) {
  test::TempDir dir;
  const std::string scenario = hostileScenario(dir.path());
  const fs::path db = dir / "h.sqlite";
  {
    VirtualClock clock;
    std::string error;
    std::unique_ptr<Link> link = makeSimLink(scenario, false, clock, error);
    ASSERT_TRUE(link) << error;
    const test::CliOutcome r =
        test::runCli(dir, {"monitor", "--db", db.string(), "--seconds", "60"}, *link, clock);
    ASSERT_EQ(r.status, 0) << r.err;
    bool shown = false;
    for (const std::string& l : r.lines()) shown |= l.ends_with(" A1 state \\xFF\\xFE");
    EXPECT_TRUE(shown) << r.out;
  }
  const test::CliOutcome json = test::runCli(dir, {"history", "--db", db.string(), "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  bool stored = false;
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  for (const auto& e : doc["events"]) {
    stored |= e["text"] == "A1 state \\xFF\\xFE";
  }
  EXPECT_TRUE(stored) << json.out;
  const test::CliOutcome csv = test::runCli(dir, {"history", "--db", db.string(), "--csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(csv.out.find(",A1,state-changed,,,A1 state \\xFF\\xFE\n"), std::string::npos)
      << csv.out;

  // The metrics of the same devices: the codes as the monitor keeps them,
  // the state text in no encoding from the status texts.
  MetricsSnapshot snapshot;
  snapshot.monitoring = true;
  for (const auto& [type, index, code, text] :
       {std::tuple{'Z', '0', "10",
                   "Paging \xE4"
                   "ctive \"now\""},
        std::tuple{'A', '1', "\\xFF\\xFE", ""}, std::tuple{'S', '5', "\\x80\\xFF", ""}}) {
    DeviceHealth d;
    d.address = {type, index};
    d.checked = d.everAnswered = d.answering = true;
    d.stateCode = code;
    d.stateText = text;
    snapshot.devices.push_back(d);
  }
  const std::string text = metricsText(snapshot);
  EXPECT_NE(text.find("code=\"\\\\xFF\\\\xFE\""), std::string::npos) << text;
  EXPECT_NE(text.find("text=\"Paging \\\\xE4ctive \\\"now\\\"\""), std::string::npos) << text;
  if (!fs::exists(kPromtoolPath)) GTEST_SKIP() << "promtool is not installed (scripts/setup)";
  const test::ProgramRun check = promtool(text);
  EXPECT_EQ(check.status, 0) << check.out << check.err << text;
}

// Random devices with every byte in their codes and state texts, through
// promtool's rules: the exposition is valid whatever the bus and the lists
// bring.
TEST(HostileTextTest, MetricsOfRandomDevicesCodesAndTextsPassPromtool) {
  if (!fs::exists(kPromtoolPath)) GTEST_SKIP() << "promtool is not installed (scripts/setup)";
  std::mt19937 random(20270103);
  const auto anyText = [&](std::size_t length) {
    std::string t;
    for (std::size_t i = 0; i < length; ++i) t.push_back(static_cast<char>(random() & 0xFF));
    return t;
  };
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    MetricsSnapshot snapshot;
    snapshot.linkUp = true;
    snapshot.monitoring = true;
    snapshot.rounds = random() % 1000;
    const char types[] = {'Z', 'A', 'S'};
    for (int i = 0; i < 9; ++i) {
      DeviceHealth d;
      d.address = {types[random() % 3], static_cast<char>('0' + i)};
      d.checked = true;
      d.everAnswered = d.answering = random() % 4 != 0;
      std::string code;
      appendLogBytes(code, std::array{static_cast<std::uint8_t>(random()),
                                      static_cast<std::uint8_t>(random())});
      d.stateCode = code;
      d.stateText = anyText(random() % 24);
      d.channels = 2 + 2 * static_cast<int>(random() % 2);
      for (std::size_t c = 0; c < static_cast<std::size_t>(d.channels); ++c) {
        d.readings[{ReadingId::Temperature, c}] = static_cast<int>(random() % 100);
        d.readings[{ReadingId::Meter, c}] = static_cast<int>(random() % 100);
      }
      snapshot.devices.push_back(d);
    }
    const std::string text = metricsText(snapshot);
    const test::ProgramRun check = promtool(text);
    EXPECT_EQ(check.status, 0) << check.out << check.err << text;
  }
}

}  // namespace
}  // namespace mlink
