// A saver killed with SIGKILL at random moments, round after round on one file: each
// reopen finds the last complete save (or the one that finished as it was killed),
// whole, never a mix of two and never a file that does not open.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>

#include "local_db/snapshot.h"
#include "saver_snapshots.h"
#include "support/temp_dir.h"
#include "support/wait.h"

extern char** environ;

namespace murmelo::core {
namespace {

// The child's standard output, read as it comes.
class ChildLines {
 public:
  explicit ChildLines(int fd) : fd_(fd) {}
  ~ChildLines() { ::close(fd_); }
  // Reads what is there; the last whole number the child wrote, if any.
  std::optional<std::uint32_t> last() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
    for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos; pending_.erase(0, nl + 1))
      last_ = static_cast<std::uint32_t>(std::stoul(pending_.substr(0, nl)));
    return last_;
  }

 private:
  int fd_;
  std::string pending_;
  std::optional<std::uint32_t> last_;
};

TEST(SnapshotDurability, AKilledSaverLeavesTheLastCompleteSave) {
  vy::testing::TempDir dir;
  const auto key = testing::saver_key();
  std::mt19937 random(20261228);
  std::uint32_t next = 1;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string folder = dir.path().string(), first = std::to_string(next);
    std::vector<char*> argv = {const_cast<char*>(VY_SAVER_CHILD), folder.data(), first.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, VY_SAVER_CHILD, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ASSERT_EQ(::fcntl(out[0], F_SETFL, O_NONBLOCK), 0);
    ChildLines lines(out[0]);

    // A few saves in, then at a random moment inside the next ones.
    const std::uint32_t saves = std::uniform_int_distribution<std::uint32_t>(1, 12)(random);
    ASSERT_TRUE(vy::testing::wait_until([&] { return lines.last().value_or(0) >= next + saves - 1; },
                                        vy::testing::kPatience, std::chrono::milliseconds(1)));
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself";
    const std::uint32_t told = *lines.last();

    LocalStore store;
    auto loaded = load_snapshot(dir.path(), store, testing::kSaverUser.bytes(), LocalKey(key));
    ASSERT_TRUE(loaded) << "no snapshot after the kill";
    const auto k = static_cast<std::uint32_t>(loaded->checked_at);
    // The save the child finished last, or the one it finished but could not tell.
    EXPECT_TRUE(k == told || k == told + 1) << "told " << told << ", found " << k;
    EXPECT_EQ(*loaded, testing::saver_snapshot(k)) << "a mix of saves";
    next = k + 1;
  }
}

}  // namespace
}  // namespace murmelo::core
