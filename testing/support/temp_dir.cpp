#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include "support/processes.h"

namespace vy::testing {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& under) {
  std::string pattern = (under / "vy-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // A process given this folder (a program's home, say) would go on writing into it, and
  // make it again, after it was removed: a program its test started outside the driver,
  // or the web and network processes of one that was killed, which no longer descend
  // from anything the test waits for.
  end_processes_naming(path_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vy::testing
