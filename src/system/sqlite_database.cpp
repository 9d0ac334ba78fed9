/*
 * Wraps a SQLite connection and its prepared statements in owning, movable objects that report
 * failure through return values. A statement is prepared on an open database, bound, stepped and
 * read, then reset for the next round. Statements keep no error of their own: they call fail on
 * their database, which stores the kind and message of the connection's latest error.
 */
#include "system/sqlite_database.h"

#include <sqlite3.h>

#include <utility>

namespace mlink {
namespace {

SqliteError errorOf(int code) {
  // The low byte is the primary result code, so an extended code falls into its family: 517
  // (SQLITE_BUSY_SNAPSHOT) & 0xFF is 5, SQLITE_BUSY.
  switch (code & 0xFF) {
    case SQLITE_OK:
      return SqliteError::None;
    case SQLITE_FULL:
      return SqliteError::Full;
    case SQLITE_NOTADB:
      return SqliteError::NotADatabase;
    case SQLITE_CORRUPT:
      return SqliteError::Corrupt;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return SqliteError::Busy;
    default:
      return SqliteError::Other;
  }
}

}  // namespace

SqliteDatabase::~SqliteDatabase() {
  close();
}

// The source is left with a null handle, so its destructor does not close the connection that
// moved here.
SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      error_(std::move(other.error_)),
      errorKind_(other.errorKind_) {}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    error_ = std::move(other.error_);
    errorKind_ = other.errorKind_;
  }
  return *this;
}

bool SqliteDatabase::open(const std::filesystem::path& path, bool create) {
  close();
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    errorKind_ = errorOf(rc);
    // SQLite usually hands out a handle even when opening fails. The message belongs to that
    // handle, so it is copied before the close; without a handle only the general text for the
    // code is left.
    error_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    close();
    return false;
  }
  // A writer in another process (a second monitor on the same file) holds
  // the lock for a batch at most; waiting a little beats failing the batch.
  sqlite3_busy_timeout(db_, 2000);
  sqlite3_extended_result_codes(db_, 0);
  return true;
}

void SqliteDatabase::close() {
  // With close_v2, statements still open keep the connection alive inside SQLite until they are
  // finalized.
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool SqliteDatabase::fail() {
  // Reads the connection's latest error, so it must run before another call on the same connection
  // replaces it.
  errorKind_ = db_ ? errorOf(sqlite3_errcode(db_)) : SqliteError::Other;
  error_ = db_ ? sqlite3_errmsg(db_) : "the database is not open";
  return false;
}

bool SqliteDatabase::execute(std::string_view sql) {
  if (db_ == nullptr) return fail();
  // sqlite3_exec needs a terminating zero, which a string_view does not promise. It may run
  // several statements and stops at the first that fails; the earlier ones keep their effect
  // unless a transaction is rolled back.
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return true;
  errorKind_ = errorOf(rc);
  error_ = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return false;
}

std::optional<std::int64_t> SqliteDatabase::queryInteger(std::string_view sql) {
  SqliteStatement statement;
  if (!statement.prepare(*this, sql)) return std::nullopt;
  // No row gives none without recording an error; a NULL in the first column reads as 0.
  if (statement.step() != SqliteStatement::Step::Row) return std::nullopt;
  return statement.integer(0);
}

SqliteStatement::~SqliteStatement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

bool SqliteStatement::prepare(SqliteDatabase& db, std::string_view sql) {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  // Kept as a plain pointer for error reports, so the database object must stay at its address
  // while this statement is in use.
  db_ = &db;
  if (!db.isOpen()) return db.fail();
  // The length is passed, so the text needs no terminating zero. Only its first statement is
  // compiled; the rest is ignored.
  if (sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
      SQLITE_OK) {
    stmt_ = nullptr;
    return db.fail();
  }
  return true;
}

// Parameter indexes count from 1, while the columns read after a step count from 0.
bool SqliteStatement::bind(int index, std::int64_t value) {
  return sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK || db_->fail();
}

bool SqliteStatement::bind(int index, double value) {
  return sqlite3_bind_double(stmt_, index, value) == SQLITE_OK || db_->fail();
}

bool SqliteStatement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the view may end before the step.
  return sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                           SQLITE_TRANSIENT) == SQLITE_OK ||
         db_->fail();
}

SqliteStatement::Step SqliteStatement::step() {
  if (stmt_ == nullptr) return Step::Error;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return Step::Row;
  if (rc == SQLITE_DONE) return Step::Done;
  db_->fail();
  return Step::Error;
}

void SqliteStatement::reset() {
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bound values; clearing them makes a parameter not bound again NULL
  // instead of the last round's value.
  sqlite3_clear_bindings(stmt_);
}

std::int64_t SqliteStatement::integer(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

double SqliteStatement::real(int column) const {
  return sqlite3_column_double(stmt_, column);
}

std::string SqliteStatement::text(int column) const {
  // Asked before the byte count, since this call may convert the value to UTF-8 and change its
  // length. The count keeps embedded zeros; NULL gives an empty string.
  const unsigned char* t = sqlite3_column_text(stmt_, column);
  return t ? std::string(reinterpret_cast<const char*>(t),
                         static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
           : std::string();
}

}  // namespace mlink
