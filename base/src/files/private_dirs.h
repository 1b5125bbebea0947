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

}  // namespace murmelo::files
