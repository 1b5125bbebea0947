#pragma once
// A fresh folder under the system's temporary directory (or under `under`), removed
// with its contents when the object goes.

#include <filesystem>

namespace vy::testing {

class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::filesystem::path& under);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace vy::testing
