#pragma once
// A fresh folder under the system's temporary directory (or under `under`), removed
// with its contents when the object goes, once no process that names it is left.

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace vy::testing {

// The processes other than this one whose environment or arguments name `dir` (or a path
// under it).
std::vector<pid_t> processes_naming(const std::filesystem::path& dir);

class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::filesystem::path& under);
  // Ends what still names the folder (see processes_naming) before removing it.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace vy::testing
