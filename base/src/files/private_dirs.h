#pragma once
// Folders only this user may enter (0700), for what the program keeps of an account.
//
// Threading: blocking file calls; the blocking pool's.

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace murmelo::files {

// Creates `path` and its missing parents, each new one 0700 whatever the umask; a
// folder that already exists keeps its mode.
inline void create_private_directories(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  if (path.empty()) return;
  std::filesystem::path at;
  for (const auto& part : path) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) == 0) {
      ::chmod(at.c_str(), 0700);
      continue;
    }
    if (errno != EEXIST) {
      ec = std::error_code(errno, std::generic_category());
      return;
    }
  }
  if (!std::filesystem::is_directory(path, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
}

// The same, and `path` itself made 0700 when it already existed (a folder of the
// program's own that an older version made with the umask's mode).
inline void make_private_directory(const std::filesystem::path& path, std::error_code& ec) {
  create_private_directories(path, ec);
  if (!ec && ::chmod(path.c_str(), 0700) != 0) ec = std::error_code(errno, std::generic_category());
}

}  // namespace murmelo::files
