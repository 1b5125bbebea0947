#pragma once
// Removing an account's files from this computer: the whole account folder but the
// encryption engine's database (an account past its offline limit), or the account's
// local data item by item (a sign-out that erases, a dropped kept key).

#include <filesystem>
#include <functional>

#include "local_db/local_store.h"

namespace murmelo::core {

// The data folder and the shared store, as the account object holds them.
struct LocalData {
  std::filesystem::path data_folder;
  LocalStore* store = nullptr;
  // Stops the account's encryption engine and holds its lock until the returned
  // release runs, so that e2e.db is closed before its files go. Empty: no engine.
  std::function<std::function<void()>(const UserIdBytes&)> stop_e2e_engine;
};

void delete_account_files(const std::filesystem::path& data_folder, LocalStore& store,
                          const UserIdBytes& user_id);

void wipe_account_local_data(const LocalData& local, const UserIdBytes& user_id);

// Removes the working copies that a seal or an encrypted upload cut off by a kill
// leaves in the account's e2e-files ("<id>.up" and ".<id>.part"). Called when the
// account opens, before anything of it can be writing them; errors are ignored.
void sweep_working_copies(const std::filesystem::path& data_folder, const UserIdBytes& user_id);

// Where the account's local key lives. A key made while no keyring runs lasts only
// that run: the mark beside the files says so, so that a later start knows their key
// is gone for good rather than kept in a keyring that does not run now. (Its name
// begins with "state.db" so that a sign-out that keeps the history keeps it too.)
inline constexpr char kKeyThisRunOnlyMark[] = "state.db.key-this-run-only";
bool key_lasted_one_run(const std::filesystem::path& data_folder, const UserIdBytes& user_id);
// Writes (`one_run`) or removes the mark; false when the file system refused.
bool mark_key_lasts_one_run(const std::filesystem::path& data_folder, const UserIdBytes& user_id, bool one_run);
// Whether the account's folder holds an encrypted database (state.db or e2e.db); true
// when the file system cannot tell.
bool holds_encrypted_files(const std::filesystem::path& data_folder, const UserIdBytes& user_id);

enum class E2eDbPresence { present, absent, unknown };
// Whether the account's e2e.db exists; "unknown" when the file system could not tell
// (for example a folder that cannot be read), which callers must not take as absent.
E2eDbPresence e2e_db_exists(const std::filesystem::path& data_folder, const UserIdBytes& user_id);

}  // namespace murmelo::core
