/*
 * Keeps at most one account database open and reuses it while both the user and the key id match;
 * otherwise it closes the old one before opening the next, and hands the database out with the
 * mutex still held.
 */
#include "local_db/local_store.h"

namespace murmelo::core {

LocalDbResult<LocalDbGuard> LocalStore::lock_local_db(const std::filesystem::path& data_folder,
                                                      const UserIdBytes& user_id,
                                                      LocalKey local_key) {
  std::unique_lock lock(mutex_);
  const KeyId key_id = local_db_key_id(local_key);
  if (db_ && db_->user_id == user_id && db_->key_id == key_id)
    return LocalDbGuard(std::move(lock), &*db_);
  db_.reset();  // another account's, or this account's under another key

  std::error_code ignored;
  std::filesystem::remove(legacy_local_copy_path(data_folder, user_id), ignored);

  auto opened = open_local_db(local_db_path(data_folder, user_id), user_id, local_key);
  // After a failed opening db_ stays empty, so the next call tries again.
  if (!opened) return std::unexpected(std::move(opened.error()));
  db_.emplace(std::move(*opened));
  return LocalDbGuard(std::move(lock), &*db_);
}

void LocalStore::close_local_db_for(const UserIdBytes& user_id) {
  std::lock_guard lock(mutex_);
  if (db_ && db_->user_id == user_id) db_.reset();
}

}  // namespace murmelo::core
