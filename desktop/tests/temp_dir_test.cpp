// A test's folder goes only once nothing it was given to is left running: a process
// that outlived its test (an orphan, as the web processes of a killed program are) would
// otherwise write into the folder after its removal and leave it behind in /tmp.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "processes.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;

// Runs the shell command in the background of a shell that ends at once, so that what it
// starts is no child of this process; the background process's id.
pid_t start_orphan(const std::string& command) {
  FILE* out = popen((command + " >/dev/null 2>&1 </dev/null & echo $!").c_str(), "r");
  if (!out) return -1;
  char line[32] = {};
  const bool read = std::fgets(line, sizeof line, out) != nullptr;
  pclose(out);
  return read ? static_cast<pid_t>(std::atoi(line)) : -1;
}

bool ended(pid_t pid) { return wait_gone({pid}, std::chrono::milliseconds(0)); }

TEST(TestFolder, GoesOnlyOnceWhatNamesItHasEnded) {
  // Each writer makes the folder again as long as it runs, as a program does with its
  // data folders.
  struct Case {
    const char* name;
    std::string command;  // %s: the folder
  };
  const Case cases[] = {
      {"a home in its environment",
       "env HOME='%s' sh -c 'while :; do mkdir -p \"$HOME/late\"; sleep 0.02; done'"},
      {"a folder in its arguments", "sh -c 'while :; do mkdir -p \"$0/late\"; sleep 0.02; done' '%s'"},
      {"deaf to SIGTERM",
       "env XDG_DATA_HOME='%s/data' sh -c 'trap \"\" TERM; while :; do mkdir -p \"$XDG_DATA_HOME/late\"; sleep "
       "0.02; done'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<vy::testing::TempDir> dir(std::in_place);
    const fs::path path = dir->path();
    std::string command = c.command;
    for (auto at = command.find("%s"); at != std::string::npos; at = command.find("%s"))
      command.replace(at, 2, path.string());
    const pid_t writer = start_orphan(command);
    ASSERT_GT(writer, 0);
    const bool wrote = vy::testing::wait_until([&] {
      std::error_code ec;
      return fs::exists(path / "late", ec) || fs::exists(path / "data" / "late", ec);
    });
    if (!wrote) kill(writer, SIGKILL);
    ASSERT_TRUE(wrote) << "the writer did not start";
    EXPECT_FALSE(vy::testing::processes_naming(path).empty());

    dir.reset();
    // Gone, and nothing is left that could make it again.
    EXPECT_TRUE(ended(writer));
    EXPECT_TRUE(vy::testing::processes_naming(path).empty());
    EXPECT_FALSE(fs::exists(path));
    if (!ended(writer)) kill(writer, SIGKILL);
  }
}

TEST(TestFolder, LeavesAProcessThatNamesAnotherFolder) {
  std::optional<vy::testing::TempDir> dir(std::in_place);
  // The same name with more after it is another folder.
  const std::string other = dir->path().string() + "x";
  const pid_t bystander = start_orphan("env HOME='" + other + "' sh -c 'while :; do sleep 0.05; done'");
  ASSERT_GT(bystander, 0);
  ASSERT_TRUE(vy::testing::wait_until([&] { return !vy::testing::processes_naming(other).empty(); }));
  EXPECT_TRUE(vy::testing::processes_naming(dir->path()).empty());
  dir.reset();
  EXPECT_FALSE(ended(bystander));
  kill(bystander, SIGKILL);
}

}  // namespace
}  // namespace vy::desktop::testing
