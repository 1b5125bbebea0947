/*
 * Moves an account's database files out of the way by rename, into a new folder named after the
 * current time. set_db_files_aside gets that folder from make_set_aside_folder, adds one for the
 * account and moves the files that exist one by one, undoing its moves and removing the new
 * folders when a step fails.
 */
#include "local_db/set_aside_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "files/private_dirs.h"

namespace murmelo::core {

namespace {

namespace fs = std::filesystem;

std::string utc_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

}  // namespace

std::expected<fs::path, std::error_code> make_set_aside_folder(const fs::path& data_folder) {
  const fs::path root = data_folder.parent_path() / "set-aside";
  std::error_code ec;
  files::create_private_directories(root, ec);
  if (ec) return std::unexpected(ec);
  const std::string stamp = utc_stamp();
  // mkdir itself tells a folder made by another set-aside in the same second.
  for (int n = 1;; ++n) {
    const fs::path aside = root / (n == 1 ? stamp : stamp + "-" + std::to_string(n));
    if (::mkdir(aside.c_str(), 0700) == 0) {
      ::chmod(aside.c_str(), 0700);
      return aside;
    }
    // Only a name that is already taken leads to the next number; another error, such as a missing
    // right to write, ends the loop.
    if (errno != EEXIST) return std::unexpected(last_error());
  }
}

// For x/users/u/state.db the files go to x/set-aside/TIME/u, so both parents of the path are used.
// A rename works only within one file system.
std::expected<fs::path, std::error_code> set_db_files_aside(const fs::path& db) {
  const fs::path account_folder = db.parent_path();
  auto aside = make_set_aside_folder(account_folder.parent_path());
  if (!aside) return std::unexpected(aside.error());
  const fs::path into = *aside / account_folder.filename();
  auto give_up = [&](std::error_code error) -> std::expected<fs::path, std::error_code> {
    std::error_code ignored;
    // The inner folder goes first, because its parent cannot be removed while it is there.
    fs::remove(into, ignored);  // only when empty
    fs::remove(*aside, ignored);
    return std::unexpected(error);
  };
  if (::mkdir(into.c_str(), 0700) != 0) return give_up(last_error());

  std::vector<std::pair<fs::path, fs::path>> moved;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    fs::path from = db;
    from += suffix;
    fs::path to = into / from.filename();
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
    } else if (::rename(from.c_str(), to.c_str()) == 0) {
      moved.emplace_back(std::move(from), std::move(to));
      continue;
    }
    // A journal left behind would be rolled into the next file of that name, and a
    // file without its journal is half a transaction: all of them go back.
    const std::error_code error = last_error();
    // The error was kept before these renames, since they may overwrite errno.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) ::rename(it->second.c_str(), it->first.c_str());
    return give_up(error);
  }
  return into;
}

}  // namespace murmelo::core
