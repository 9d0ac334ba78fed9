#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace mlink {

// What kind of failure the last call met, for the few a caller words
// differently; every other one is Other, with SQLite's own words in error().
enum class SqliteError : std::uint8_t {
  None,
  Full,          // the disk, or the file's size limit, is full
  NotADatabase,  // the file is not an SQLite database
  Corrupt,       // an SQLite database, damaged
  Busy,          // another connection holds the lock
  Other,
};

// A SQLite database file, open for reading and writing, and closed with the
// object. Every call returns whether it worked; the error of the last one
// that did not is in error() (SQLite's own words) and errorKind(). Nothing
// throws.
class SqliteDatabase {
 public:
  SqliteDatabase() = default;
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;
  SqliteDatabase(SqliteDatabase&& other) noexcept;
  SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;

  // Opens `path`, creating it when `create` and it is missing.
  bool open(const std::filesystem::path& path, bool create);
  void close();
  bool isOpen() const { return db_ != nullptr; }

  // Runs one or more statements without results.
  bool execute(std::string_view sql);
  // The first column of the first row of a query, as an integer.
  std::optional<std::int64_t> queryInteger(std::string_view sql);

  const std::string& error() const { return error_; }
  SqliteError errorKind() const { return errorKind_; }
  sqlite3* handle() { return db_; }
  // Records the error of the last call on the database; false, for returns.
  bool fail();

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
  SqliteError errorKind_ = SqliteError::None;
};

// One prepared statement: bind, step through its rows, reset, bind again.
class SqliteStatement {
 public:
  SqliteStatement() = default;
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;

  bool prepare(SqliteDatabase& db, std::string_view sql);
  bool prepared() const { return stmt_ != nullptr; }

  // Parameters count from 1, as in SQLite.
  bool bind(int index, std::int64_t value);
  bool bind(int index, double value);
  bool bind(int index, std::string_view value);

  enum class Step : std::uint8_t { Row, Done, Error };
  Step step();
  // Ready for the next bind and step; clears the bindings.
  void reset();

  std::int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;

 private:
  SqliteDatabase* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace mlink
