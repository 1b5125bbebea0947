// The program's private umask: what the process makes is the user's alone, the umask
// the user started it with is kept, and a child gets it back before it runs a program.

#include "files/user_umask.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace murmelo::files {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions()); }

// The umask a program run by a child after `restore_user_umask` reports.
std::string umask_of_launched_program(const fs::path& out) {
  const std::string command = "umask > '" + out.string() + "'";
  pid_t child = ::fork();
  if (child == 0) {
    restore_user_umask();
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(UserUmask, TheProcessMakesPrivateFilesWhileALaunchedProgramGetsTheUsersUmask) {
  vy::testing::TempDir dir;
  const mode_t before = ::umask(0002);
  // Before the program enters it, nothing changes: the process's own umask.
  EXPECT_EQ(user_umask(), 0002u);
  EXPECT_EQ(umask_of_launched_program(dir / "unchanged"), "0002\n");

  enter_private_umask();
  ::umask(0077);  // what a library might set meanwhile does not count as the user's
  enter_private_umask();
  EXPECT_EQ(user_umask(), 0002u);

  // A file and a folder made with the open modes libraries ask for.
  const int fd = ::open((dir / "made").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0777), 0);
  EXPECT_EQ(mode_of(dir / "made"), 0600u);
  EXPECT_EQ(mode_of(dir / "folder"), 0700u);

  EXPECT_EQ(umask_of_launched_program(dir / "launched"), "0002\n");
  // The process itself keeps its private umask.
  EXPECT_EQ(::umask(0077), 0077u);
  ::umask(before);
}

}  // namespace
}  // namespace murmelo::files
