/*
 * Runs SQL over SQLite handles, each owned by one object that frees it on destruction or move
 * assignment. A Result-returning call on an object without its handle gives SQLITE_MISUSE;
 * failures reported by SQLite go through error_from. Database prepares a Statement, whose bind,
 * step, column reads and reset all work on one sqlite3_stmt, so column reads need a step that
 * returned true. Transaction keeps a pointer to its Database, which must stay alive and unmoved
 * until the guard has ended.
 */
#include "sqlite/database.h"

#include <openssl/crypto.h>
#include <sqlite3.h>

#include <array>
#include <limits>

#include "result/try.h"

namespace murmelo::sqlite {

namespace {

// Prefers the connection's extended code, which is more specific than rc: a unique violation is
// 2067, whose low byte 19 is SQLITE_CONSTRAINT. Call it straight after the failure, because the
// next SQLite call on the connection may replace both code and text.
Error error_from(sqlite3* db, int rc) {
  Error error;
  error.code = db ? sqlite3_extended_errcode(db) : rc;
  // The extended code may be stale when the call failed before touching the handle.
  if ((error.code & 0xff) != (rc & 0xff)) error.code = rc;
  error.message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return error;
}

Error misuse(std::string message) { return Error{SQLITE_MISUSE, std::move(message)}; }

}  // namespace

// Compares the low byte, so extended variants of the code count too.
bool Error::not_a_database() const { return primary() == SQLITE_NOTADB; }

// ---- Database ----

Result<Database> Database::open(const std::filesystem::path& path, OpenMode mode) {
  // NOMUTEX leaves the connection without its own lock, so it relies on callers using it from one
  // thread at a time.
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  switch (mode) {
    case OpenMode::read_write_create: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case OpenMode::read_write: flags |= SQLITE_OPEN_READWRITE; break;
    case OpenMode::read_only: flags |= SQLITE_OPEN_READONLY; break;
  }
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Takes ownership before rc is checked: sqlite3_open_v2 usually hands out a handle even when it
  // fails, and that handle must be closed too. The error is read from it before db is destroyed.
  Database db(raw);
  if (rc != SQLITE_OK) return std::unexpected(error_from(raw, rc));
  sqlite3_extended_result_codes(raw, 1);
  return db;
}

Result<Database> Database::open_encrypted(const std::filesystem::path& path,
                                          std::span<const std::byte, 32> key, OpenMode mode) {
  auto db = open(path, mode);
  if (!db) return db;
  // The key must be set before anything reads the file. Success here does not prove the key right,
  // hence the query that follows.
  VY_TRY_VOID(db->apply_key(key));
  // SQLCipher checks the key on first access to the file.
  if (auto probe = db->exec("SELECT count(*) FROM sqlite_master;"); !probe)
    return std::unexpected(probe.error());
  return db;
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

// sqlite3_close_v2 keeps the connection alive until its last statement is finalized, so a
// Statement may be destroyed after its Database.
Database::~Database() {
  if (db_) sqlite3_close_v2(db_);
}

Error Database::last_error(int rc) const { return error_from(db_, rc); }

Result<void> Database::apply_key(std::span<const std::byte, 32> key) {
  if (!db_) return std::unexpected(misuse("database is not open"));
  static constexpr char digits[] = "0123456789abcdef";
  // PRAGMA key = "x'<64 hex>'"; the buffer is wiped before it goes out of scope.
  constexpr std::string_view head = "PRAGMA key = \"x'";
  constexpr std::string_view tail = "'\";";
  // 16 characters of head, 64 digits, 3 of tail and the terminator make 84, so the writes below
  // end exactly at the last element.
  std::array<char, head.size() + 64 + tail.size() + 1> sql{};
  std::size_t at = 0;
  for (char c : head) sql[at++] = c;
  for (std::byte b : key) {
    // High nibble first: the byte 0xAF becomes "af".
    sql[at++] = digits[std::to_integer<unsigned>(b) >> 4];
    sql[at++] = digits[std::to_integer<unsigned>(b) & 0xf];
  }
  for (char c : tail) sql[at++] = c;
  sql[at] = '\0';
  const int rc = sqlite3_exec(db_, sql.data(), nullptr, nullptr, nullptr);
  // Comes before the check of rc so that the failure path wipes the key as well. A plain memset on
  // a buffer about to die could be optimised away.
  OPENSSL_cleanse(sql.data(), sql.size());
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

Result<void> Database::set_busy_timeout(std::chrono::milliseconds timeout) {
  if (!db_) return std::unexpected(misuse("database is not open"));
  // SQLite takes an int. Thirty days are 2592000000 ms, above the limit of 2147483647, and would
  // not survive the cast unclamped.
  const auto ms = std::min<std::chrono::milliseconds::rep>(timeout.count(),
                                                            std::numeric_limits<int>::max());
  const int rc = sqlite3_busy_timeout(db_, static_cast<int>(ms));
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

Result<void> Database::exec(std::string_view sql) {
  if (!db_) return std::unexpected(misuse("database is not open"));
  // sqlite3_exec reads up to a terminating NUL, which a string_view need not have.
  const std::string text(sql);
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  if (!db_) return std::unexpected(misuse("database is not open"));
  // The length is passed as an int below, so a longer text has to be refused before the cast.
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return std::unexpected(Error{SQLITE_TOOBIG, "statement too long"});
  sqlite3_stmt* stmt = nullptr;
  const char* rest = nullptr;
  const int rc =
      sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0, &stmt, &rest);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  // Owns the handle from here on, so the refusals below finalize it.
  Statement statement(db_, stmt);
  // Text with only blanks or comments compiles successfully but yields no statement.
  if (!stmt) return std::unexpected(misuse("empty statement"));
  // One statement per prepare: trailing SQL would be silently ignored otherwise.
  for (const char* p = rest; p && p < sql.data() + sql.size(); ++p) {
    // "SELECT 1; ;" passes, while a comment after the semicolon is refused like a second
    // statement.
    if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r' && *p != ';')
      return std::unexpected(misuse("more than one statement"));
  }
  return statement;
}

// Neither this nor changes() checks the handle; both need an open database.
std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

// ---- Statement ----

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Error Statement::last_error(int rc) const { return error_from(db_, rc); }

// Serves as the tail of a member function: it returns on each path, and evaluates the call only
// once stmt_ is known to be set.
#define VY_SQLITE_CHECK(call)                              \
  do {                                                     \
    if (!stmt_) return std::unexpected(misuse("no statement")); \
    const int rc_ = (call);                                \
    if (rc_ != SQLITE_OK) return std::unexpected(last_error(rc_)); \
    return {};                                             \
  } while (false)

Result<void> Statement::bind(int index, std::int64_t value) {
  VY_SQLITE_CHECK(sqlite3_bind_int64(stmt_, index, value));
}

Result<void> Statement::bind(int index, double value) {
  VY_SQLITE_CHECK(sqlite3_bind_double(stmt_, index, value));
}

Result<void> Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text before returning, so the caller's buffer may go
  // away before step().
  VY_SQLITE_CHECK(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                      SQLITE_UTF8));
}

Result<void> Statement::bind(int index, std::span<const std::byte> blob) {
  // A zero-length blob is still a blob, not NULL.
  static constexpr std::byte empty{};
  // An empty span may have a null data pointer, which SQLite would bind as NULL whatever the
  // length.
  const void* data = blob.empty() ? &empty : blob.data();
  VY_SQLITE_CHECK(sqlite3_bind_blob64(stmt_, index, data, blob.size(), SQLITE_TRANSIENT));
}

Result<void> Statement::bind(int index, std::nullopt_t) {
  VY_SQLITE_CHECK(sqlite3_bind_null(stmt_, index));
}

Result<void> Statement::reset() {
  if (!stmt_) return std::unexpected(misuse("no statement"));
  // The result is ignored because it repeats the error of the last step, which step() has already
  // returned. Resetting alone keeps the old bindings, so they are cleared separately.
  sqlite3_reset(stmt_);
  VY_SQLITE_CHECK(sqlite3_clear_bindings(stmt_));
}

#undef VY_SQLITE_CHECK

Result<bool> Statement::step() {
  if (!stmt_) return std::unexpected(misuse("no statement"));
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(last_error(rc));
}

Result<void> Statement::run() {
  for (;;) {
    VY_TRY(auto row, step());
    if (!row) return {};
  }
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

// Ask for the type before reading the value: a read that converts the column leaves its type
// undefined.
ColumnType Statement::column_type(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER: return ColumnType::integer;
    case SQLITE_FLOAT: return ColumnType::real;
    case SQLITE_TEXT: return ColumnType::text;
    case SQLITE_BLOB: return ColumnType::blob;
    default: return ColumnType::null;
  }
}

std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }
double Statement::column_double(int index) const { return sqlite3_column_double(stmt_, index); }

std::string Statement::column_text(int index) const {
  const auto* text = sqlite3_column_text(stmt_, index);
  // The size is asked for after the text, since fetching the text may convert the value and change
  // its length. Using it keeps embedded NULs. A NULL column reads as an empty string.
  const int size = sqlite3_column_bytes(stmt_, index);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::span<const std::byte> Statement::column_blob(int index) const {
  const void* data = sqlite3_column_blob(stmt_, index);
  const int size = sqlite3_column_bytes(stmt_, index);
  // NULL and a zero-length blob look the same here; column_type tells them apart.
  if (!data || size <= 0) return {};
  return {static_cast<const std::byte*>(data), static_cast<std::size_t>(size)};
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(Database& db, Kind kind) {
  // Deferred takes no lock until the first access, while immediate claims the write lock at once.
  const char* sql = kind == Kind::deferred    ? "BEGIN DEFERRED;"
                    : kind == Kind::immediate ? "BEGIN IMMEDIATE;"
                                              : "BEGIN EXCLUSIVE;";
  VY_TRY_VOID(db.exec(sql));
  return Transaction(&db);
}

Result<Transaction> Transaction::begin_in_turn(Database& db, Kind kind, std::timed_mutex& order,
                                               std::chrono::milliseconds patience) {
  std::unique_lock turn(order, std::defer_lock);
  (void)turn.try_lock_for(patience);
  VY_TRY(auto tx, begin(db, kind));
  // The guard now holds the turn. Had BEGIN failed, the local lock would have released it on
  // return. After a timeout it owns nothing, and the transaction runs without a turn.
  tx.turn_ = std::move(turn);
  return tx;
}

Transaction::~Transaction() {
  if (db_) (void)rollback();
}

Result<void> Transaction::commit() {
  if (!db_) return std::unexpected(misuse("transaction already ended"));
  auto done = db_->exec("COMMIT;");
  // A failed COMMIT, for example on SQLITE_BUSY, may leave the transaction open. Keeping db_ and
  // the turn lets the caller try again, or the destructor roll back.
  if (done) {
    db_ = nullptr;
    if (turn_.owns_lock()) turn_.unlock();
  }
  return done;
}

Result<void> Transaction::rollback() {
  if (!db_) return std::unexpected(misuse("transaction already ended"));
  // Cleared first, so that a failed ROLLBACK is not repeated by the destructor.
  Database* db = std::exchange(db_, nullptr);
  // Moved into a local so that the turn is given up only after ROLLBACK has run, on whichever path
  // returns.
  const std::unique_lock<std::timed_mutex> turn = std::move(turn_);
  // After some errors SQLite has already rolled back; that is not a failure here.
  if (sqlite3_get_autocommit(db->handle())) return {};
  return db->exec("ROLLBACK;");
}

}  // namespace murmelo::sqlite
