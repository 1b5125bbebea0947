#pragma once
// A fresh folder under the system's temporary directory (or under `under`), removed
// with its contents when the object goes, once no process that names it is left.

#include <filesystem>

namespace vy::testing {

class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::filesystem::path& under);
  // Ends what still names the folder (see end_processes_naming) before removing it.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace vy::testing
