#include "files/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace murmelo::files {
namespace {

namespace fs = std::filesystem;

class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vy-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void put(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
  }

  fs::path dir_;
};

TEST_F(AtomicWrite, CreatesFoldersAndReplacesTheOldText) {
  auto target = dir_ / "a" / "b" / "general.json";
  ASSERT_TRUE(write_atomically(target, R"({"tray":true})"));
  EXPECT_EQ(read(target), R"({"tray":true})");
  ASSERT_TRUE(write_atomically(target, "{}"));
  EXPECT_EQ(read(target), "{}");
  EXPECT_FALSE(fs::exists(dir_ / "a" / "b" / "general.json.tmp"));
  EXPECT_EQ(temporary_path(target).filename(), "general.json.tmp");
}

// Under a permissive umask the folders made are 0700 and the file 0600, also when it
// replaces a 0644 file and a 0644 temporary file left by a failed write.
TEST_F(AtomicWrite, WhatItWritesIsTheUsersAloneWhateverTheUmask) {
  const mode_t before = ::umask(0);
  auto target = dir_ / "config" / "app" / "device.json";
  ASSERT_TRUE(write_atomically(target, "{}"));
  auto mode = [](const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions()); };
  EXPECT_EQ(mode(dir_ / "config"), 0700u);
  EXPECT_EQ(mode(dir_ / "config" / "app"), 0700u);
  EXPECT_EQ(mode(target), 0600u);
  put(temporary_path(target), "left over");
  fs::permissions(temporary_path(target), fs::perms(0644));
  fs::permissions(target, fs::perms(0644));
  ASSERT_TRUE(write_atomically(target, R"({"a":1})"));
  EXPECT_EQ(mode(target), 0600u);
  ::umask(before);
}

// The child stands for a program killed after the flush and before the rename.
TEST_F(AtomicWrite, ACrashBeforeTheRenameLeavesTheOldFileWhole) {
  auto target = dir_ / "notifications.json";
  const std::string old_text = R"({"desktop":true,"sound":true})";
  put(target, old_text);
  const std::string new_text(64 * 1024, 'x');

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AtomicWriteOptions crash;
    crash.before_rename = [] { ::_exit(0); };
    (void)write_atomically(target, new_text, crash);
    ::_exit(1);  // the write went past the rename
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(read(target), old_text);
  // What was flushed is all there, so nothing half-written is ever renamed.
  EXPECT_EQ(read(temporary_path(target)), new_text);

  // The next write takes the leftover temporary file over.
  ASSERT_TRUE(write_atomically(target, "{}"));
  EXPECT_EQ(read(target), "{}");
  EXPECT_FALSE(fs::exists(temporary_path(target)));
}

// Failures that hold for root too: each leaves the old text in place and says why.
TEST_F(AtomicWrite, AFailingStepReturnsItsErrorAndKeepsTheOldFile) {
  struct Case {
    const char* name;
    void (*arrange)(const fs::path& dir);
    const char* target;
    const char* says;
  };
  const Case cases[] = {
      {"the temporary name is taken by a folder",
       [](const fs::path& d) { fs::create_directory(d / "x.json.tmp"); }, "x.json", "could not create"},
      {"the target is a folder", [](const fs::path& d) { fs::create_directories(d / "y.json" / "inside"); }, "y.json",
       "could not rename"},
      {"the folder is a file", [](const fs::path& d) { std::ofstream(d / "plain") << "file"; }, "plain/z.json",
       "could not create"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(dir_);
    auto target = dir_ / c.target;
    std::optional<std::string> before;
    if (fs::is_regular_file(target)) before = read(target);
    auto r = write_atomically(target, "new");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.says), std::string::npos) << r.error();
    if (before) {
      EXPECT_EQ(read(target), *before);
    }
  }
}

}  // namespace
}  // namespace murmelo::files
