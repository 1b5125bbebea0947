#pragma once
// LocalStore: the one open state.db of the process, handed out under a blocking lock
// that is held for one whole database operation and never across a wait for anything
// else. Opening happens under the lock, so nobody sees a half-opened store.

#include <mutex>
#include <optional>

#include "local_db/local_db.h"

namespace murmelo::core {

class LocalStore;

// The store's lock together with the database it holds; releases the lock when it goes.
class LocalDbGuard {
 public:
  LocalDb& db() { return *db_; }
  sqlite::Database& connection() { return db_->connection; }

 private:
  friend class LocalStore;
  LocalDbGuard(std::unique_lock<std::mutex> lock, LocalDb* db) : lock_(std::move(lock)), db_(db) {}
  std::unique_lock<std::mutex> lock_;
  LocalDb* db_;
};

class LocalStore {
 public:
  // Makes sure the store holds this account's database opened with this local key,
  // opening (and migrating) it when needed.
  LocalDbResult<LocalDbGuard> lock_local_db(const std::filesystem::path& data_folder,
                                            const UserIdBytes& user_id, LocalKey local_key);
  // Closes the held database when it belongs to this user, whatever its key.
  void close_local_db_for(const UserIdBytes& user_id);

 private:
  std::mutex mutex_;
  std::optional<LocalDb> db_;
};

}  // namespace murmelo::core
