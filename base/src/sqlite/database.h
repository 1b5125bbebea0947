#pragma once
// A small RAII layer over SQLCipher: a connection, statements with numbered
// placeholders, and a transaction guard. Errors carry SQLite's extended result code,
// which callers turn into their own error codes at their boundary.
//
// Threading: a Database and its statements belong to one thread at a time (callers run
// them on the blocking pool); SQLite itself is built thread-safe.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace murmelo::sqlite {

struct [[nodiscard]] Error {
  int code = 0;         // extended result code, e.g. SQLITE_CONSTRAINT_UNIQUE
  std::string message;  // SQLite's text; never holds key material

  int primary() const { return code & 0xff; }
  // The file is not a database, or it is one encrypted with another key.
  bool not_a_database() const;
};

template <class T>
using Result = std::expected<T, Error>;

enum class OpenMode { read_write_create, read_write, read_only };

class Statement;

class Database {
 public:
  // Opens (or creates) the file with extended result codes on. No key is applied.
  static Result<Database> open(const std::filesystem::path& path,
                               OpenMode mode = OpenMode::read_write_create);
  // Opens the file and applies a raw 32-byte key (no key derivation), then reads the
  // schema once so that a wrong key fails here with SQLITE_NOTADB.
  static Result<Database> open_encrypted(const std::filesystem::path& path,
                                         std::span<const std::byte, 32> key,
                                         OpenMode mode = OpenMode::read_write_create);

  Database() = default;
  Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // The raw key as a blob literal through the key PRAGMA.
  Result<void> apply_key(std::span<const std::byte, 32> key);
  Result<void> set_busy_timeout(std::chrono::milliseconds timeout);
  // Runs SQL without parameters (schema, pragmas); several statements are allowed.
  Result<void> exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);

  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;
  bool is_open() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  Error last_error(int rc) const;

  sqlite3* db_ = nullptr;
};

// The value of one column of the current row.
enum class ColumnType { integer, real, text, blob, null };

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Placeholders are numbered from 1 (?1, ?2, ...).
  Result<void> bind(int index, std::int64_t value);
  Result<void> bind(int index, int value) { return bind(index, std::int64_t{value}); }
  Result<void> bind(int index, double value);
  Result<void> bind(int index, std::string_view text);
  Result<void> bind(int index, const char* text) { return bind(index, std::string_view{text}); }
  Result<void> bind(int index, std::span<const std::byte> blob);
  Result<void> bind(int index, std::nullopt_t);
  template <class T>
  Result<void> bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
  }
  // Binds each argument in turn to ?1, ?2, ...
  template <class... Args>
  Result<void> bind_all(const Args&... args) {
    int index = 0;
    Result<void> result;
    ((result = result ? bind(++index, args) : result), ...);
    return result;
  }

  // true: a row is ready; false: the statement is done.
  Result<bool> step();
  // Steps to completion, for statements that return no rows.
  Result<void> run();
  Result<void> reset();

  int column_count() const;
  ColumnType column_type(int index) const;
  std::int64_t column_int64(int index) const;
  double column_double(int index) const;
  std::string column_text(int index) const;
  std::span<const std::byte> column_blob(int index) const;  // valid until the next step

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Error last_error(int rc) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Rolls back unless committed; destroying the guard of an abandoned task is safe.
class Transaction {
 public:
  enum class Kind { deferred, immediate, exclusive };
  static Result<Transaction> begin(Database& db, Kind kind = Kind::immediate);
  // The same, first taking `order`, a lock the process's connections to one file share
  // for their writes: they then take turns on it instead of sleeping in SQLite's busy
  // wait for each other. Held until the transaction ends; a lock not had within
  // `patience` (a connection of this thread may hold what its holder waits for) is
  // left to SQLite's own wait.
  static Result<Transaction> begin_in_turn(Database& db, Kind kind, std::timed_mutex& order,
                                           std::chrono::milliseconds patience);

  Transaction(Transaction&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), turn_(std::move(other.turn_)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  Result<void> commit();
  Result<void> rollback();

 private:
  explicit Transaction(Database* db) : db_(db) {}
  Database* db_ = nullptr;
  std::unique_lock<std::timed_mutex> turn_;  // released once the transaction ends
};

}  // namespace murmelo::sqlite
