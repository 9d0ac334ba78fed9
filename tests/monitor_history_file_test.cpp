// The history opens only what it may: a regular file (or a new one) that
// holds this program's mark, or an earlier version's tables; never a FIFO,
// a device or a folder, never a link of another user in a shared folder,
// never another program's database, each of which is left as it was. A new
// history is made in one transaction: a kill at any write of its making
// leaves a file the next monitor uses, and two monitors starting together on
// a new file both run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "monitor/history_store.h"
#include "support/build_paths.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "system/sqlite_database.h"

namespace mlink {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kBase = 1'800'000'000'000;  // 2027

bool root() {
  return ::geteuid() == 0;
}

std::optional<std::int64_t> pragma(const fs::path& path, const std::string& name) {
  SqliteDatabase db;
  if (!db.open(path, false)) return std::nullopt;
  return db.queryInteger("PRAGMA " + name);
}

// What a name is, and the bytes when it is a regular file: "the file as it
// was" for each case below.
std::string stateOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  const std::string kind = S_ISREG(st.st_mode)    ? "file:" + test::readFile(path)
                           : S_ISLNK(st.st_mode)  ? "link to " + fs::read_symlink(path).string()
                           : S_ISFIFO(st.st_mode) ? "fifo"
                           : S_ISDIR(st.st_mode)  ? "folder"
                           : S_ISCHR(st.st_mode)  ? "character device"
                           : S_ISBLK(st.st_mode)  ? "disk device"
                                                  : "other";
  return kind + " mode " + std::to_string(st.st_mode) + " uid " + std::to_string(st.st_uid);
}

void sqlite(const fs::path& path, const std::string& sql) {
  SqliteDatabase db;
  ASSERT_TRUE(db.open(path, true)) << db.error();
  ASSERT_TRUE(db.execute(sql)) << db.error();
}

// The tables an earlier version made, without the mark.
constexpr const char* kEarlierTables =
    "CREATE TABLE samples (time_ms INTEGER NOT NULL, device TEXT NOT NULL, quantity TEXT NOT "
    "NULL, channel INTEGER NOT NULL, value REAL NOT NULL);"
    "CREATE INDEX samples_by_device_time ON samples (device, time_ms);"
    "CREATE INDEX samples_by_time ON samples (time_ms);"
    "CREATE TABLE events (time_ms INTEGER NOT NULL, device TEXT NOT NULL, kind TEXT NOT NULL, "
    "text TEXT NOT NULL);"
    "CREATE INDEX events_by_time ON events (time_ms);";

struct RefusedCase {
  const char* name;
  bool needsRoot;
  // Puts something at `path` in the folder `dir`; what must stay unchanged
  // is `watched` (the path itself unless the case says otherwise).
  std::function<void(const fs::path& dir, const fs::path& path, fs::path& watched)> prepare;
  const char* errorHas;
};

TEST(HistoryFileTest, RefusesWhatIsNoHistoryOfItsOwnAndLeavesItAsItWas) {
  const std::vector<RefusedCase> cases = {
      {"fifo", false,
       [](const fs::path&, const fs::path& p, fs::path&) {
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       },
       "is a FIFO, not a regular file"},
      {"folder", false,
       [](const fs::path&, const fs::path& p, fs::path&) { fs::create_directory(p); },
       "is a folder"},
      {"character device", true,
       [](const fs::path&, const fs::path& p, fs::path&) {
         ASSERT_EQ(::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
       },
       "is a device, not a regular file"},
      {"disk device", true,
       [](const fs::path&, const fs::path& p, fs::path&) {
         // A loop device's numbers: what the hostile run wrote over.
         ASSERT_EQ(::mknod(p.c_str(), S_IFBLK | 0600, makedev(7, 250)), 0);
       },
       "is a disk device"},
      {"link of another user in a sticky shared folder", true,
       [](const fs::path& dir, const fs::path& p, fs::path& watched) {
         const fs::path shared = dir / "shared";
         fs::create_directory(shared);
         fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
         watched = dir / "precious.db";
         sqlite(watched, kEarlierTables);
         const fs::path link = shared / "history.sqlite";
         fs::create_symlink(watched, link);
         ASSERT_EQ(::lchown(link.c_str(), 4242, 4242), 0);
         fs::remove(p);
         fs::create_symlink(link, p);
       },
       "is a link of another user in a shared folder; not followed"},
      {"another program's database with user_version 1", false,
       [](const fs::path&, const fs::path& p, fs::path&) {
         sqlite(p,
                "CREATE TABLE customers (name TEXT); INSERT INTO customers VALUES ('x');"
                "PRAGMA user_version = 1");
       },
       "an SQLite database, but not a history of this program; nothing was changed in it"},
      {"another program's mark on our tables", false,
       [](const fs::path&, const fs::path& p, fs::path&) {
         sqlite(p, std::string(kEarlierTables) + "PRAGMA application_id = 1234;");
       },
       "not a history of this program"},
      {"a table of our name with other columns", false,
       [](const fs::path&, const fs::path& p, fs::path&) {
         sqlite(p, "CREATE TABLE samples (x, y); PRAGMA user_version = 1");
       },
       "not a history of this program"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !root()) {
      std::cout << "[  SKIPPED ] " << c.name << ": needs root (mknod, lchown)\n";
      continue;
    }
    test::TempDir dir;
    // A private folder: a device node made here is reachable by nobody else.
    fs::permissions(dir.path(), fs::perms::owner_all);
    const fs::path path = dir / "history.sqlite";
    fs::path watched = path;
    c.prepare(dir.path(), path, watched);
    if (::testing::Test::HasFatalFailure()) continue;
    const std::string before = stateOf(watched);
    for (const bool create : {true, false}) {
      HistoryStore store;
      EXPECT_FALSE(store.open(path, create, {}, kBase));
      EXPECT_NE(store.error().find(c.errorHas), std::string::npos) << store.error();
      EXPECT_NE(store.error().find(path.string()), std::string::npos) << store.error();
      EXPECT_EQ(stateOf(watched), before);
    }
    EXPECT_FALSE(fs::exists(path.string() + "-wal"));
    EXPECT_FALSE(fs::exists(path.string() + "-journal"));
  }
}

TEST(HistoryFileTest, AnEarlierVersionsFileIsRecognisedByItsTablesAndGivenTheMark) {
  struct Case {
    const char* name;
    std::string sql;
  };
  const std::vector<Case> cases = {
      {"whole", std::string(kEarlierTables) +
                    "INSERT INTO samples VALUES (1800000000000, 'A1', 'temperature', 2, 41);"
                    "PRAGMA user_version = 1;"},
      // Killed while it made the file: its tables one by one, each alone.
      {"killed after its first table",
       "CREATE TABLE samples (time_ms INTEGER NOT NULL, device TEXT NOT NULL, quantity TEXT NOT "
       "NULL, channel INTEGER NOT NULL, value REAL NOT NULL);"
       "INSERT INTO samples VALUES (1800000000000, 'A1', 'temperature', 2, 41);"},
      {"killed before its format", std::string(kEarlierTables) +
                                       "INSERT INTO samples VALUES (1800000000000, 'A1', "
                                       "'temperature', 2, 41);"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path path = dir / "history.sqlite";
    sqlite(path, c.sql);
    ASSERT_EQ(pragma(path, "application_id"), 0);
    HistoryStore store;
    ASSERT_TRUE(store.open(path, true, {}, kBase)) << store.error();
    EXPECT_EQ(store.samples({}).size(), 1u);
    store.add(MonitorEvent{kBase, "A1", EventKind::Appeared, "A1 answers"});
    ASSERT_TRUE(store.close()) << store.error();
    EXPECT_EQ(pragma(path, "application_id"), kHistoryApplicationId);
    EXPECT_EQ(pragma(path, "user_version"), kHistoryFormat);
    HistoryStore again;
    ASSERT_TRUE(again.open(path, false)) << again.error();
    EXPECT_EQ(again.events({}).size(), 1u);
  }
}

std::string mlinkPath() {
  return test::binaryDir() + "/mlink";
}

// kill -9 at the n-th write (pwrite64) of `mlink monitor` on a new history,
// through strace, as the hostile run did it: what is left must be a file the
// next monitor uses, and a new history is whole once it is marked.
TEST(HistoryFileTest, AKillAtEveryWriteOfANewHistoryLeavesAFileTheNextMonitorUses) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed (scripts/setup)";
  int killedDuringMaking = 0;
  for (int n = 1; n <= 100; ++n) {
    SCOPED_TRACE("killed at write " + std::to_string(n));
    test::TempDir dir;
    const fs::path db = dir / "history.sqlite";
    const test::ProgramRun run = test::runProgram(
        {"/usr/bin/strace", "-qq", "-E", test::sanitizerUnderPtrace(), "-o", "/dev/null", "-e",
         "trace=pwrite64", "-e", "inject=pwrite64:signal=KILL:when=" + std::to_string(n),
         mlinkPath(), "--sim", "--workdir", dir.path().string(), "monitor", "--db", db.string(),
         "--seconds", "1"},
        30'000);
    if (run.signal == 0) {
      EXPECT_EQ(run.status, 0) << run.err;
      break;
    }
    ASSERT_EQ(run.signal, SIGKILL) << run.err;
    // Whatever the kill left: no history, or a whole one (never one with
    // some tables and no mark). The next monitor takes it either way.
    const std::optional<std::int64_t> mark =
        fs::exists(db) ? pragma(db, "application_id") : std::nullopt;
    const bool made = mark && *mark == kHistoryApplicationId;
    if (!made) ++killedDuringMaking;
    // Marked and switched to write-ahead logging: the making is behind.
    const bool switched = made && fs::exists(db.string() + "-wal");
    HistoryStore next;
    ASSERT_TRUE(next.open(db, true, {}, kBase)) << next.error();
    next.add(MonitorEvent{kBase, {}, EventKind::MonitorStarted, "monitor started"});
    EXPECT_TRUE(next.close()) << next.error();
    EXPECT_EQ(pragma(db, "application_id"), kHistoryApplicationId);
    if (switched) break;
  }
  EXPECT_GE(killedDuringMaking, 5) << "the kills never met the making of the file";
}

TEST(HistoryFileTest, TwoMonitorsStartingTogetherOnANewFileBothRun) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::TempDir dir;
    const fs::path db = dir / "history.sqlite";
    std::vector<pid_t> monitors;
    for (int i = 0; i < 2; ++i) {
      monitors.push_back(test::startProgram({mlinkPath(), "--sim", "--workdir", dir.path().string(),
                                             "monitor", "--db", db.string(), "--seconds", "2"},
                                            dir / ("log" + std::to_string(i))));
    }
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(test::waitProgram(monitors[static_cast<std::size_t>(i)], 60'000), 0)
          << test::readFile(dir / ("log" + std::to_string(i)));
    }
    HistoryStore store;
    ASSERT_TRUE(store.open(db, false)) << store.error();
    std::size_t started = 0;
    for (const MonitorEvent& e : store.events({})) started += e.kind == EventKind::MonitorStarted;
    EXPECT_EQ(started, 2u);
  }
}

}  // namespace
}  // namespace mlink
