#include "monitor/history_store.h"

#include <algorithm>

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

// WHERE clause of a query, its parameters bound in order by bindQuery.
std::string whereOf(const HistoryQuery& q) {
  std::string where = " WHERE 1";
  if (q.device) where += " AND device = ?";
  if (q.sinceMs) where += " AND time_ms >= ?";
  if (q.untilMs) where += " AND time_ms <= ?";
  return where;
}

void bindQuery(SqliteStatement& s, const HistoryQuery& q) {
  int i = 1;
  if (q.device) s.bind(i++, std::string_view(*q.device));
  if (q.sinceMs) s.bind(i++, *q.sinceMs);
  if (q.untilMs) s.bind(i++, *q.untilMs);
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
  error_ = "history " + path_.string() + ": " + what + ": " + why;
  return false;
}

bool HistoryStore::open(const std::filesystem::path& path, bool create, HistoryOptions options,
                        std::int64_t nowMs) {
  close();
  path_ = path;
  options_ = options;
  error_.clear();
  if (!create && !std::filesystem::exists(path)) {
    error_ = "history " + path.string() + ": no such file";
    return false;
  }
  if (!db_.open(path, create)) return fail("cannot open");
  // The first read of the header tells a database from anything else.
  const std::optional<std::int64_t> format = db_.queryInteger("PRAGMA user_version");
  if (!format) {
    fail("cannot read");
    db_.close();
    return false;
  }
  if (*format > kHistoryFormat) {
    error_ = "history " + path.string() + ": written by a later version of the program (format " +
             std::to_string(*format) + "; this one reads format " + std::to_string(kHistoryFormat) +
             " and older); nothing was changed in it";
    db_.close();
    return false;
  }
  if (*format == 0 && !create) {
    error_ = "history " + path.string() + ": not a history of this program (it holds no records)";
    db_.close();
    return false;
  }
  if (*format == 0) {
    // A file of ours has its format; an SQLite file of someone else's with
    // tables of its own is not to be written into.
    const std::optional<std::int64_t> tables =
        db_.queryInteger("SELECT count(*) FROM sqlite_master WHERE type = 'table'");
    if (tables && *tables > 0) {
      error_ = "history " + path.string() +
               ": an SQLite database, but not a history of this program; nothing was changed in it";
      db_.close();
      return false;
    }
  }
  const std::optional<std::int64_t> wal = [&]() -> std::optional<std::int64_t> {
    SqliteStatement s;
    if (!s.prepare(db_, "PRAGMA journal_mode = WAL") || s.step() != SqliteStatement::Step::Row)
      return std::nullopt;
    return s.text(0) == "wal" ? 1 : 0;
  }();
  if (!wal) {
    fail("cannot switch to write-ahead logging");
    db_.close();
    return false;
  }
  if (!db_.execute("PRAGMA synchronous = NORMAL") || !db_.execute(kSchema) ||
      !db_.execute("PRAGMA user_version = " + std::to_string(kHistoryFormat))) {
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
  insertSample_ = SqliteStatement();
  insertEvent_ = SqliteStatement();
  db_.close();
  return ok;
}

void HistoryStore::add(const Sample& sample) {
  if (samples_.size() >= options_.maxWaiting) samples_.erase(samples_.begin());
  samples_.push_back(sample);
}

void HistoryStore::add(const MonitorEvent& event) {
  if (events_.size() >= options_.maxWaiting) events_.erase(events_.begin());
  events_.push_back(event);
}

bool HistoryStore::flushIfDue(std::int64_t monotonicMs) {
  if (!lastFlushMs_) lastFlushMs_ = monotonicMs;
  if (waiting() < options_.batchSize && monotonicMs - *lastFlushMs_ < options_.flushEveryMs)
    return true;
  lastFlushMs_ = monotonicMs;
  return flush();
}

bool HistoryStore::flush() {
  if (waiting() == 0) return true;
  if (!db_.isOpen()) {
    error_ = "history " + path_.string() + ": not open";
    return false;
  }
  if (!writeBatch()) {
    db_.execute("ROLLBACK");
    return false;
  }
  samples_.clear();
  events_.clear();
  return true;
}

bool HistoryStore::writeBatch() {
  if (!db_.execute("BEGIN IMMEDIATE")) return fail("cannot write");
  for (const Sample& s : samples_) {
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
  if (lastRetentionMs_ != 0 && nowMs - lastRetentionMs_ < kRetentionEveryMs) return true;
  lastRetentionMs_ = nowMs;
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
    out.push_back({s.integer(0), s.text(1),
                   eventKindNamed(s.text(2)).value_or(EventKind::MonitorStarted), s.text(3)});
  }
  if (step == SqliteStatement::Step::Error) fail("cannot read");
  return out;
}

}  // namespace mlink
