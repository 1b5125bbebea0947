#pragma once
// The per-account encrypted database state.db: where it lives, how its key comes from
// the account's local key, how it is opened, checked, migrated and tied to its owner,
// and how its files go. Only LocalStore opens it.
//
// Threading: blocking; callers run it on the blocking pool under the store's lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "sqlite/database.h"

namespace murmelo::core {

// The 16 bytes of a user id in the order of its text form.
using UserIdBytes = std::array<std::uint8_t, 16>;
using LocalKey = std::span<const std::byte, 32>;
using KeyId = std::array<std::byte, 32>;

// Lowercase hyphenated text of a user id: the account folder's name.
std::string user_folder_name(const UserIdBytes& user_id);

struct LocalDbError {
  // The file was unusable (unreadable or another account's); its files were set aside.
  struct Deleted {};
  struct Sqlite {
    int code = 0;  // extended result code
    std::string message;
  };
  struct Io {
    std::error_code error;
  };
  std::variant<Deleted, Sqlite, Io> kind;

  bool deleted() const { return std::holds_alternative<Deleted>(kind); }
  std::string text() const;
  // Adds what was being done to a database error's message ("while reading the
  // rows: ..."); a deleted file or an I/O error stays as it is.
  LocalDbError with_context(std::string_view doing) &&;
};

template <class T>
using LocalDbResult = std::expected<T, LocalDbError>;

// An SQLite failure as the local database's error.
LocalDbError local_sqlite_error(const sqlite::Error& error);
// A statement's outcome as the local database's error.
template <class T>
LocalDbResult<T> local_result(std::expected<T, sqlite::Error> r) {
  if (!r) return std::unexpected(local_sqlite_error(r.error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*r);
}

struct LocalDb {
  KeyId key_id{};
  UserIdBytes user_id{};
  sqlite::Database connection;
};

std::filesystem::path local_db_path(const std::filesystem::path& data_folder,
                                    const UserIdBytes& user_id);
std::filesystem::path legacy_local_copy_path(const std::filesystem::path& data_folder,
                                             const UserIdBytes& user_id);

KeyId local_db_key_id(LocalKey local_key);

inline constexpr int kLocalDbVersion = 8;

// The meta row that asks for the one repair of the marks kept for ever (migration 8).
inline constexpr std::string_view kRepairClearedForEverKey = "repair_cleared_for_ever";

LocalDbResult<LocalDb> open_local_db(const std::filesystem::path& path,
                                     const UserIdBytes& user_id, LocalKey local_key);
sqlite::Result<void> migrate_local_db(sqlite::Database& connection);

// Deletes the file and its -journal, -wal and -shm siblings; a missing file is fine.
// Every file is tried; the first failure is returned.
std::error_code delete_db_files(const std::filesystem::path& path);

}  // namespace murmelo::core
