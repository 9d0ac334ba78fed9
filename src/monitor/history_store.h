#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "monitor/monitor_record.h"
#include "system/sqlite_database.h"

namespace mlink {

inline constexpr int kHistoryFormat = 1;
inline constexpr int kDefaultRetentionDays = 30;

struct HistoryOptions {
  int retentionDays = kDefaultRetentionDays;
  // Records wait in memory until this many have come or flushEveryMs has
  // passed, then go to the file in one transaction.
  std::size_t batchSize = 512;
  std::int64_t flushEveryMs = 5000;
  // Records kept in memory while the file cannot take them (a full disk);
  // beyond this the oldest waiting ones give way.
  std::size_t maxWaiting = 100'000;
  // A cap on the file's size in pages (none: SQLite's own limit); a test
  // fills a small file with it as a full disk would.
  std::optional<std::int64_t> maxPages;
};

// What to take out of the history.
struct HistoryQuery {
  std::optional<std::string> device;
  std::optional<std::int64_t> sinceMs;
  std::optional<std::int64_t> untilMs;
};

// The monitor's history: one SQLite file (WAL), with a table of samples
// (time, device, quantity, channel, value) and one of events (time, device,
// kind, text). Writes go in batches; what a batch held is either all in the
// file or still waiting, so a failed write loses nothing already written.
// Every failure is a value with a sentence in error(); nothing throws.
class HistoryStore {
 public:
  HistoryStore() = default;
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Opens (with `create`, makes) the file and checks that this program can
  // read it: not a later format, not something else. `nowMs` (ms since
  // 1970) dates the retention.
  bool open(const std::filesystem::path& path, bool create, HistoryOptions options = {},
            std::int64_t nowMs = 0);
  bool isOpen() const { return db_.isOpen(); }
  // Writes what waits and closes.
  bool close();

  void add(const Sample& sample);
  void add(const MonitorEvent& event);
  // Writes the waiting records now when the batch is full or its time has
  // come (`monotonicMs` of the caller's clock); true when nothing failed.
  bool flushIfDue(std::int64_t monotonicMs);
  // Writes everything that waits, in one transaction.
  bool flush();
  std::size_t waiting() const { return samples_.size() + events_.size(); }
  // Removes what is older than the retention before `nowMs`.
  bool applyRetention(std::int64_t nowMs);

  std::vector<Sample> samples(const HistoryQuery& query);
  std::vector<MonitorEvent> events(const HistoryQuery& query);

  // Why the last operation failed, as one sentence naming the file.
  const std::string& error() const { return error_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  bool fail(const std::string& what);
  bool prepareStatements();
  bool writeBatch();

  SqliteDatabase db_;
  SqliteStatement insertSample_;
  SqliteStatement insertEvent_;
  std::filesystem::path path_;
  HistoryOptions options_;
  std::vector<Sample> samples_;
  std::vector<MonitorEvent> events_;
  std::optional<std::int64_t> lastFlushMs_;
  std::int64_t lastRetentionMs_ = 0;
  std::string error_;
};

}  // namespace mlink
