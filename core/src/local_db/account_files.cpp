/*
 * Deletes, marks and probes what lies in one account's folder, found from the data folder and the
 * user id. The two removal paths differ in what they spare: delete_account_files keeps names that
 * begin with e2e.db, while wipe_account_local_data takes a fixed list of items that includes that
 * database. Both close the store's connection to state.db before its files go. A failed removal is
 * logged or ignored and does not stop the rest, and neither function reports it to its caller.
 */
#include "local_db/account_files.h"
#include "logging/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "files/private_dirs.h"
#include "json/uuid.h"

namespace murmelo::core {

namespace {

constexpr std::string_view kTarget = "murmelo_core::local_store";

void warn(std::string_view message, const std::error_code& error) {
  logging::logger(kTarget)->warn("{} error={}", message, error.message());
}

// Absence counts as success for a removal, so callers use this to keep it out of the log.
bool is_absent(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

}  // namespace

void delete_account_files(const std::filesystem::path& data_folder, LocalStore& store,
                          const UserIdBytes& user_id) {
  namespace fs = std::filesystem;
  store.close_local_db_for(user_id);
  const fs::path folder = data_folder / user_folder_name(user_id);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (!is_absent(ec)) warn("could not delete this account's local files", ec);
    return;
  }
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    // The prefix also covers files named after the database, such as e2e.db-journal, which must
    // stay with it. The folder e2e-files does not match and is removed.
    if (entry.filename().string().starts_with("e2e.db")) continue;
    std::error_code status_ec;
    // The link itself is examined, so a link to a folder goes to the plain remove below.
    const auto status = fs::symlink_status(entry, status_ec);
    std::error_code rm_ec;
    // remove_all never follows links: a link is removed, not what it points to.
    if (!status_ec && fs::is_directory(status))
      fs::remove_all(entry, rm_ec);
    else
      fs::remove(entry, rm_ec);
    if (rm_ec) warn("could not delete this account's local files", rm_ec);
  }
  // With a kept e2e.db inside, this fails and the folder stays, hence the ignored error.
  std::error_code ignored;
  fs::remove(folder, ignored);  // only when empty
}

void wipe_account_local_data(const LocalData& local, const UserIdBytes& user_id) {
  namespace fs = std::filesystem;
  if (local.store) local.store->close_local_db_for(user_id);
  const fs::path folder = local.data_folder / user_folder_name(user_id);

  std::error_code ec;
  fs::remove_all(folder / "e2e-files", ec);
  if (ec && !is_absent(ec)) warn("could not delete decrypted files", ec);

  // This also takes the journal files and the state.db-unsent- files beside the database.
  if (auto failed = delete_db_files(local_db_path(local.data_folder, user_id)))
    warn("could not delete the local database", failed);

  {
    // The engine's connection is closed, and stays closed, while its files go.
    std::function<void()> release;
    if (local.stop_e2e_engine) release = local.stop_e2e_engine(user_id);
    if (auto failed = delete_db_files(folder / "e2e.db"))
      warn("could not delete the encryption keys", failed);
    // Released only after the deletion, whether or not it succeeded; an empty function means there
    // is nothing to release.
    if (release) release();
  }

  ec.clear();
  fs::remove(legacy_local_copy_path(local.data_folder, user_id), ec);
  if (ec && !is_absent(ec)) warn("could not delete the local copy", ec);
  // delete_db_files does not match the mark's name, so it is removed by itself.
  fs::remove(folder / kKeyThisRunOnlyMark, ec);
}

bool key_lasted_one_run(const std::filesystem::path& data_folder, const UserIdBytes& user_id) {
  std::error_code ec;
  // Only presence counts, and a file system error reads as no mark.
  return std::filesystem::exists(data_folder / user_folder_name(user_id) / kKeyThisRunOnlyMark, ec);
}

bool mark_key_lasts_one_run(const std::filesystem::path& data_folder, const UserIdBytes& user_id, bool one_run) {
  namespace fs = std::filesystem;
  const fs::path folder = data_folder / user_folder_name(user_id);
  std::error_code ec;
  if (!one_run) {
    fs::remove(folder / kKeyThisRunOnlyMark, ec);
    // Removing a mark that was never there is a success.
    return !ec || is_absent(ec);
  }
  files::create_private_directories(folder, ec);
  if (ec) return false;
  // Without O_EXCL or O_TRUNC, marking twice succeeds and leaves the existing file as it is.
  const int fd = ::open((folder / kKeyThisRunOnlyMark).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool holds_encrypted_files(const std::filesystem::path& data_folder, const UserIdBytes& user_id) {
  namespace fs = std::filesystem;
  const fs::path folder = data_folder / user_folder_name(user_id);
  for (const char* name : {"state.db", "e2e.db"}) {
    std::error_code ec;
    const auto status = fs::symlink_status(folder / name, ec);
    // A missing file may show as an error or as the type not_found, so both are tested. Other
    // errors, such as a denied folder, answer true.
    if (ec && !is_absent(ec) && ec != std::errc::not_a_directory) return true;
    if (!ec && status.type() != fs::file_type::not_found) return true;
  }
  return false;
}

void sweep_working_copies(const std::filesystem::path& data_folder, const UserIdBytes& user_id) {
  namespace fs = std::filesystem;
  const fs::path folder = data_folder / user_folder_name(user_id) / "e2e-files";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  // Paths are gathered first, so the folder does not change while it is being read.
  std::vector<fs::path> gone;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::string_view id;
    // With a 36-character id, "<id>.up" has 39 characters and ".<id>.part" has 42; the second
    // form's id starts after the dot. Names of other shapes leave id empty and are skipped.
    if (name.size() == 36 + 3 && name.ends_with(".up")) id = std::string_view(name).substr(0, 36);
    else if (name.size() == 1 + 36 + 5 && name.starts_with('.') && name.ends_with(".part")) id = std::string_view(name).substr(1, 36);
    if (id.empty() || !json::Uuid::parse(id)) continue;
    std::error_code status_ec;
    // Links and folders are left alone even when their names fit.
    if (!fs::is_regular_file(fs::symlink_status(it->path(), status_ec)) || status_ec) continue;
    gone.push_back(it->path());
  }
  for (const auto& path : gone) {
    std::error_code rm_ec;
    fs::remove(path, rm_ec);
    if (rm_ec && !is_absent(rm_ec)) warn("could not remove a working copy of an encrypted file", rm_ec);
  }
}

E2eDbPresence e2e_db_exists(const std::filesystem::path& data_folder, const UserIdBytes& user_id) {
  std::error_code ec;
  const auto status = std::filesystem::status(data_folder / user_folder_name(user_id) / "e2e.db", ec);
  if (!ec) return status.type() == std::filesystem::file_type::not_found ? E2eDbPresence::absent
                                                                        : E2eDbPresence::present;
  // not_a_directory means that part of the path is a plain file, so no database can lie below it.
  if (is_absent(ec) || ec == std::errc::not_a_directory) return E2eDbPresence::absent;
  return E2eDbPresence::unknown;
}

}  // namespace murmelo::core
