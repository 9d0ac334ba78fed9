#include "monitor/history_store.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "link/hex_text.h"
#include "system/file_io.h"

namespace mlink {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;
// Retention runs at most this often while the monitor writes.
constexpr std::int64_t kRetentionEveryMs = 3'600'000;

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS samples (
  time_ms INTEGER NOT NULL,
  device TEXT NOT NULL,
  quantity TEXT NOT NULL,
  channel INTEGER NOT NULL,
  value REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS samples_by_device_time ON samples (device, time_ms);
CREATE INDEX IF NOT EXISTS samples_by_time ON samples (time_ms);
CREATE TABLE IF NOT EXISTS events (
  time_ms INTEGER NOT NULL,
  device TEXT NOT NULL,
  kind TEXT NOT NULL,
  text TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS events_by_time ON events (time_ms);
)";

// The tables and indexes of a history and the columns of each table: a file
// with only these (some of them, when an earlier version was killed while
// it made the file) is one of ours.
struct OwnTable {
  std::string_view name;
  std::string_view columns;  // in order, comma-separated
};
constexpr std::array<OwnTable, 2> kOwnTables = {{
    {"samples", "time_ms,device,quantity,channel,value"},
    {"events", "time_ms,device,kind,text"},
}};
constexpr std::array<std::string_view, 3> kOwnIndexes = {"samples_by_device_time",
                                                         "samples_by_time", "events_by_time"};

// What a file holds, read before anything is written to it.
enum class FileKind : std::uint8_t {
  New,      // no table at all: an empty file, or an empty database
  Ours,     // the mark, or an earlier version's tables without it
  Later,    // a later version's format
  Foreign,  // another program's database
  Unreadable,
};

// WHERE clause of a query, its parameters bound in order by bindQuery.
std::string whereOf(const HistoryQuery& q) {
  // The constant 1 lets each filter start with AND, whichever are set: a device and an end time
  // give WHERE 1 AND device = ? AND time_ms <= ?.
  std::string where = " WHERE 1";
  if (q.device) where += " AND device = ?";
  if (q.sinceMs) where += " AND time_ms >= ?";
  if (q.untilMs) where += " AND time_ms <= ?";
  return where;
}

void bindQuery(SqliteStatement& s, const HistoryQuery& q) {
  int i = 1;
  // Tests the fields in the order whereOf does, since the marks are numbered by position: with no
  // device set, sinceMs is parameter 1.
  if (q.device) s.bind(i++, std::string_view(*q.device));
  if (q.sinceMs) s.bind(i++, *q.sinceMs);
  if (q.untilMs) s.bind(i++, *q.untilMs);
}

// What the file holds. `format` is its user_version.
struct FileLook {
  FileKind kind = FileKind::Unreadable;
  std::int64_t format = 0;
  bool marked = false;
};

// The columns of a table as "a,b,c"; empty when it has none.
std::string columnsOf(SqliteDatabase& db, std::string_view table) {
  SqliteStatement s;
  std::string columns;
  if (!s.prepare(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid")) return columns;
  s.bind(1, table);
  while (s.step() == SqliteStatement::Step::Row) {
    if (!columns.empty()) columns += ',';
    columns += s.text(0);
  }
  return columns;
}

// Reads what the file is without writing a byte of it.
FileLook look(SqliteDatabase& db) {
  FileLook look;
  // The first read of the header tells a database from anything else.
  const std::optional<std::int64_t> id = db.queryInteger("PRAGMA application_id");
  const std::optional<std::int64_t> format = db.queryInteger("PRAGMA user_version");
  if (!id || !format) return look;
  look.format = *format;
  look.marked = *id == kHistoryApplicationId;
  if (*id != 0 && !look.marked) {
    look.kind = FileKind::Foreign;
    return look;
  }
  if (*format > kHistoryFormat) {
    look.kind = FileKind::Later;
    return look;
  }
  SqliteStatement s;
  if (!s.prepare(db, "SELECT type, name FROM sqlite_master")) return look;
  int own = 0;
  bool other = false;
  SqliteStatement::Step step;
  while ((step = s.step()) == SqliteStatement::Step::Row) {
    const std::string type = s.text(0);
    const std::string name = s.text(1);
    const auto table = std::find_if(kOwnTables.begin(), kOwnTables.end(),
                                    [&](const OwnTable& t) { return t.name == name; });
    if (type == "table" && table != kOwnTables.end()) {
      ++own;
    } else if (type != "index" ||
               std::find(kOwnIndexes.begin(), kOwnIndexes.end(), name) == kOwnIndexes.end()) {
      other = true;
    }
  }
  if (step == SqliteStatement::Step::Error) return look;
  if (!other) {
    // A table of ours by name is ours only with our columns.
    for (const OwnTable& t : kOwnTables) {
      const std::string columns = columnsOf(db, t.name);
      if (!columns.empty() && columns != t.columns) other = true;
    }
  }
  if (other) {
    look.kind = FileKind::Foreign;
  } else if (own == 0 && !look.marked && *format == 0) {
    look.kind = FileKind::New;
  } else {
    look.kind = FileKind::Ours;
  }
  return look;
}

}  // namespace

HistoryStore::~HistoryStore() {
  close();
}

bool HistoryStore::fail(const std::string& what) {
  std::string why = db_.error();
  if (db_.errorKind() == SqliteError::Full) why = "the disk (or the file's size limit) is full";
  if (db_.errorKind() == SqliteError::NotADatabase || db_.errorKind() == SqliteError::Corrupt) {
    why = "it is not a history database, or it is damaged (" + db_.error() + ")";
  }
  // SQLite's words may quote the file (its schema's text): one line.
  why = oneLineText(why);
  error_ = "history " + path_.string() + ": " + what + ": " + why;
  failureKind_ = why;
  return false;
}

bool HistoryStore::refuse(const std::string& why) {
  error_ = "history " + path_.string() + ": " + why;
  failureKind_ = why;
  db_.close();
  return false;
}

bool HistoryStore::open(const std::filesystem::path& path, bool create, HistoryOptions options,
                        std::int64_t nowMs) {
  close();
  path_ = path;
  options_ = options;
  error_.clear();
  failureKind_.clear();
  dropped_ = 0;
  // Only a regular file, or a new one: a database written over a disk's
  // first pages or into a FIFO is lost data, and a link another user
  // planted in a shared folder chooses which of our files is written.
  const WriteTarget target = regularTargetOf(path);
  if (target.way == WriteWay::Refused) return refuse(target.problem + "; nothing was changed");
  if (target.way == WriteWay::Create && !create) return refuse("no such file");
  if (!db_.open(target.path, create)) return fail("cannot open");
  const FileLook first = look(db_);
  switch (first.kind) {
    case FileKind::Unreadable:
      fail("cannot read");
      db_.close();
      return false;
    case FileKind::Later:
      return refuse("written by a later version of the program (format " +
                    std::to_string(first.format) + "; this one reads format " +
                    std::to_string(kHistoryFormat) + " and older); nothing was changed in it");
    case FileKind::Foreign:
      return refuse(
          "an SQLite database, but not a history of this program; nothing was changed in it");
    case FileKind::New:
      if (!create) return refuse("not a history of this program (it holds no records)");
      break;
    case FileKind::Ours:
      break;
  }
  if (!first.marked || first.format != kHistoryFormat || first.kind == FileKind::New) {
    if (!make()) return false;
  }
  if (!switchToWal()) {
    fail("cannot switch to write-ahead logging");
    db_.close();
    return false;
  }
  if (!db_.execute("PRAGMA synchronous = NORMAL")) {
    fail("cannot set up its tables");
    db_.close();
    return false;
  }
  if (options_.maxPages)
    db_.execute("PRAGMA max_page_count = " + std::to_string(*options_.maxPages));
  if (!prepareStatements()) {
    db_.close();
    return false;
  }
  if (nowMs > 0) applyRetention(nowMs);
  return true;
}

bool HistoryStore::openImage(std::span<const std::uint8_t> bytes, const std::string& name) {
  close();
  path_ = name;
  options_ = {};
  error_.clear();
  failureKind_.clear();
  if (!db_.openImage(bytes)) return fail("cannot open");
  const FileLook first = look(db_);
  switch (first.kind) {
    case FileKind::Unreadable:
      fail("cannot read");
      db_.close();
      return false;
    case FileKind::Later:
      return refuse("written by a later version of the program");
    case FileKind::Foreign:
    case FileKind::New:
      return refuse("not a history of this program");
    case FileKind::Ours:
      break;
  }
  return true;
}

bool HistoryStore::make() {
  // Tables, mark and format in one transaction: a kill at any moment leaves
  // no history or a whole one. Another monitor may be making the same file
  // now: the lock waits for it, and what it made is looked at again.
  if (!db_.execute("BEGIN IMMEDIATE")) {
    fail("cannot set up its tables");
    db_.close();
    return false;
  }
  const FileLook now = look(db_);
  if (now.kind != FileKind::New && now.kind != FileKind::Ours) {
    db_.execute("ROLLBACK");
    return refuse(now.kind == FileKind::Later
                      ? "written by a later version of the program meanwhile; nothing was changed"
                      : "an SQLite database, but not a history of this program; nothing was "
                        "changed in it");
  }
  if (!db_.execute(kSchema) ||
      !db_.execute("PRAGMA application_id = " + std::to_string(kHistoryApplicationId)) ||
      !db_.execute("PRAGMA user_version = " + std::to_string(kHistoryFormat)) ||
      !db_.execute("COMMIT")) {
    fail("cannot set up its tables");
    db_.execute("ROLLBACK");
    db_.close();
    return false;
  }
  return true;
}

bool HistoryStore::switchToWal() {
  // The switch needs the file to itself for a moment; a second monitor
  // starting at the same instant holds it as briefly, so it is asked again
  // for a while rather than given up at once.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    SqliteStatement s;
    if (s.prepare(db_, "PRAGMA journal_mode = WAL") && s.step() == SqliteStatement::Step::Row)
      return s.text(0) == "wal";
    if (db_.errorKind() != SqliteError::Busy || std::chrono::steady_clock::now() > giveUp)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool HistoryStore::prepareStatements() {
  if (!insertSample_.prepare(db_,
                             "INSERT INTO samples (time_ms, device, quantity, channel, value) "
                             "VALUES (?, ?, ?, ?, ?)") ||
      !insertEvent_.prepare(
          db_, "INSERT INTO events (time_ms, device, kind, text) VALUES (?, ?, ?, ?)")) {
    return fail("cannot prepare its statements");
  }
  return true;
}

bool HistoryStore::close() {
  bool ok = true;
  if (db_.isOpen()) ok = flush();
  if (!ok) {
    // Nothing waits any more after the end: say what that costs.
    error_ = "history " + path_.string() + ": " + std::to_string(waiting()) +
             " records could not be written and are lost: " + failureKind_;
  }
  samples_.clear();
  events_.clear();
  insertSample_ = SqliteStatement();
  insertEvent_ = SqliteStatement();
  db_.close();
  return ok;
}

void HistoryStore::add(const Sample& sample) {
  if (samples_.size() >= options_.maxWaiting) {
    samples_.erase(samples_.begin());
    ++dropped_;
  }
  samples_.push_back(sample);
}

void HistoryStore::add(const MonitorEvent& event) {
  if (events_.size() >= options_.maxWaiting) {
    events_.erase(events_.begin());
    ++dropped_;
  }
  events_.push_back(event);
}

bool HistoryStore::flushIfDue(std::int64_t monotonicMs) {
  // The first call starts the interval: first called at 1000 with the default 5000, a small batch
  // goes out from 6000 on, while 512 records go at once.
  if (!lastFlushMs_) lastFlushMs_ = monotonicMs;
  if (waiting() < options_.batchSize && monotonicMs - *lastFlushMs_ < options_.flushEveryMs)
    return true;
  // Set before the outcome is known: after a failure a small batch waits a full interval again, a
  // full one is retried at the next call.
  lastFlushMs_ = monotonicMs;
  return flush();
}

bool HistoryStore::flush() {
  if (waiting() == 0) return true;
  if (!db_.isOpen()) {
    error_ = "history " + path_.string() + ": not open";
    return false;
  }
  // writeBatch() has already put its reason in error_, which the rollback leaves alone. The lists
  // keep their records on this path, so a failed batch is tried again whole.
  if (!writeBatch()) {
    db_.execute("ROLLBACK");
    return false;
  }
  samples_.clear();
  events_.clear();
  return true;
}

bool HistoryStore::writeBatch() {
  // IMMEDIATE takes the write lock now, so another writer's lock shows up here and not halfway
  // through the inserts.
  if (!db_.execute("BEGIN IMMEDIATE")) return fail("cannot write");
  for (const Sample& s : samples_) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    insertSample_.reset();
    insertSample_.bind(1, s.timeMs);
    insertSample_.bind(2, std::string_view(s.device));
    insertSample_.bind(3, quantityName(s.quantity));
    insertSample_.bind(4, static_cast<std::int64_t>(s.channel));
    insertSample_.bind(5, s.value);
    if (insertSample_.step() != SqliteStatement::Step::Done) {
      insertSample_.reset();
      return fail("cannot write " + std::to_string(waiting()) + " records (they wait in memory)");
    }
  }
  for (const MonitorEvent& e : events_) {
    insertEvent_.reset();
    insertEvent_.bind(1, e.timeMs);
    insertEvent_.bind(2, std::string_view(e.device));
    insertEvent_.bind(3, eventKindName(e.kind));
    insertEvent_.bind(4, std::string_view(e.text));
    if (insertEvent_.step() != SqliteStatement::Step::Done) {
      insertEvent_.reset();
      return fail("cannot write " + std::to_string(waiting()) + " records (they wait in memory)");
    }
  }
  insertSample_.reset();
  insertEvent_.reset();
  if (!db_.execute("COMMIT")) {
    return fail("cannot write " + std::to_string(waiting()) + " records (they wait in memory)");
  }
  return true;
}

bool HistoryStore::applyRetention(std::int64_t nowMs) {
  if (!db_.isOpen() || options_.retentionDays <= 0) return true;
  // Zero means retention has not run yet. The time is noted before the deletes, so a failed
  // attempt also waits the hour.
  if (lastRetentionMs_ != 0 && nowMs - lastRetentionMs_ < kRetentionEveryMs) return true;
  lastRetentionMs_ = nowMs;
  // The default 30 days make 2,592,000,000 ms, more than a 32-bit int holds, so the product is
  // taken in 64 bits.
  const std::int64_t before = nowMs - std::int64_t{options_.retentionDays} * kDayMs;
  SqliteStatement s;
  SqliteStatement e;
  if (!s.prepare(db_, "DELETE FROM samples WHERE time_ms < ?") ||
      !e.prepare(db_, "DELETE FROM events WHERE time_ms < ?")) {
    return fail("cannot remove old records");
  }
  s.bind(1, before);
  e.bind(1, before);
  if (s.step() == SqliteStatement::Step::Error || e.step() == SqliteStatement::Step::Error) {
    return fail("cannot remove old records");
  }
  return true;
}

std::vector<Sample> HistoryStore::samples(const HistoryQuery& query) {
  std::vector<Sample> out;
  SqliteStatement s;
  if (!s.prepare(db_, "SELECT time_ms, device, quantity, channel, value FROM samples" +
                          whereOf(query) + " ORDER BY time_ms, rowid")) {
    fail("cannot read");
    return out;
  }
  bindQuery(s, query);
  SqliteStatement::Step step;
  while ((step = s.step()) == SqliteStatement::Step::Row) {
    if (!recordTimeValid(s.integer(0))) {
      ++badRecords_;
      continue;
    }
    out.push_back({s.integer(0), s.text(1),
                   quantityNamed(s.text(2)).value_or(ReadingId::Temperature),
                   static_cast<int>(s.integer(3)), s.real(4)});
  }
  if (step == SqliteStatement::Step::Error) fail("cannot read");
  return out;
}

std::vector<MonitorEvent> HistoryStore::events(const HistoryQuery& query) {
  std::vector<MonitorEvent> out;
  SqliteStatement s;
  if (!s.prepare(db_, "SELECT time_ms, device, kind, text FROM events" + whereOf(query) +
                          " ORDER BY time_ms, rowid")) {
    fail("cannot read");
    return out;
  }
  bindQuery(s, query);
  SqliteStatement::Step step;
  while ((step = s.step()) == SqliteStatement::Step::Row) {
    if (!recordTimeValid(s.integer(0))) {
      ++badRecords_;
      continue;
    }
    out.push_back({s.integer(0), s.text(1),
                   eventKindNamed(s.text(2)).value_or(EventKind::MonitorStarted), s.text(3)});
  }
  if (step == SqliteStatement::Step::Error) fail("cannot read");
  return out;
}

}  // namespace mlink
