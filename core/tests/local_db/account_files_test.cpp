/*
 * Builds account folders in a temporary directory and checks what survives the two ways of
 * removing them. delete_account_files clears out everything except the e2e.db family, while
 * wipe_account_local_data removes a set of known items and leaves other files alone. A captured
 * log shows that a clean run stays silent and that a failure is reported once. The last test
 * covers telling a missing e2e.db from one that can't be looked up.
 */
#include "local_db/account_files.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>

#include "logging/log.h"
#include "support/temp_dir.h"

namespace murmelo::core {
namespace {

namespace fs = std::filesystem;

// Collects what the code logs while a test runs.
class LogCapture {
 public:
  // The local database and its store log under these targets.
  static constexpr std::array<std::string_view, 2> kTargets = {"murmelo_core::local_db", "murmelo_core::local_store"};
  // The buffer keeps the latest 64 lines, so a count would miss older ones if a test logged more
  // than that.
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
    for (auto target : kTargets) logging::logger(target)->sinks().push_back(sink_);
  }
  // The loggers are looked up by name and outlive the capture, so the sink has to be taken out
  // again or it would go on collecting lines from later tests.
  ~LogCapture() {
    for (auto target : kTargets) {
      auto& sinks = logging::logger(target)->sinks();
      sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
  }
  std::vector<std::string> lines() const { return sink_->last_formatted(); }
  // Counts lines that contain the text; a line with several matches counts once.
  std::size_t count(std::string_view text) const {
    std::size_t n = 0;
    for (const auto& line : lines()) n += line.find(text) != std::string::npos;
    return n;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// Creates missing parent folders too, so a path below a file-like name turns that name into a
// folder.
void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

class AccountFilesTest : public ::testing::Test {
 protected:
  // Declared before the store, so it is destroyed after it: the databases are closed before their
  // folder is removed.
  vy::testing::TempDir dir;
  LocalStore store;
  UserIdBytes alice{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  UserIdBytes bob{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  std::array<std::byte, 32> key{};
  fs::path folder() const { return dir / user_folder_name(alice); }
  // Declared last, so it is destroyed first and detaches before the store shuts down.
  LogCapture log;
};

TEST_F(AccountFilesTest, DeleteAccountFilesKeepsOnlyTheEncryptionDatabase) {
  ASSERT_TRUE(store.lock_local_db(dir.path(), alice, key));  // state.db open in the store
  touch(folder() / "e2e.db");
  touch(folder() / "e2e.db-journal");
  touch(folder() / "e2e-files" / "a" / "b.bin");
  touch(folder() / "notes.txt");
  // A link to a folder outside: the link goes, what it points to stays.
  touch(dir / "outside" / "keep.txt");
  fs::create_directory_symlink(dir / "outside", folder() / "link");

  delete_account_files(dir.path(), store, alice);

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder())) left.push_back(entry.path().filename());
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"e2e.db", "e2e.db-journal"}));
  EXPECT_TRUE(fs::exists(dir / "outside" / "keep.txt"));
  EXPECT_EQ(log.count("could not delete"), 0u);
}

TEST_F(AccountFilesTest, DeleteAccountFilesOfAMissingFolderDoesNothingAndRemovesAnEmptiedOne) {
  delete_account_files(dir.path(), store, alice);
  EXPECT_TRUE(log.lines().empty());
  // With state.db as the sole content nothing is left to keep, so the folder itself goes too.
  touch(folder() / "state.db");
  delete_account_files(dir.path(), store, alice);
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(AccountFilesTest, WipeRemovesTheTableOfItemsAndLeavesTheRest) {
  {
    // The inner scope ends this lock before the wipe works on the same store, while the store has
    // already created state.db.
    auto a = store.lock_local_db(dir.path(), alice, key);
    ASSERT_TRUE(a);
  }
  touch(folder() / "e2e-files" / "x.bin");
  touch(folder() / "e2e.db-wal");  // left over from a crash, without e2e.db
  touch(folder() / "state.vyc");
  touch(folder() / "device-note.txt");

  std::vector<std::string> order;
  // The third member is called with the account before the deletions and returns a function to
  // call after them. Both calls write to order, which makes their sequence visible.
  LocalData local{dir.path(), &store, [&](const UserIdBytes& id) -> std::function<void()> {
                    EXPECT_EQ(id, alice);
                    order.push_back("stop");
                    return [&] {
                      // Released only after e2e.db's files are gone.
                      order.push_back(fs::exists(folder() / "e2e.db-wal") ? "release-early" : "release");
                    };
                  }};
  wipe_account_local_data(local, alice);

  EXPECT_EQ(order, (std::vector<std::string>{"stop", "release"}));
  EXPECT_FALSE(fs::exists(folder() / "e2e-files"));
  EXPECT_FALSE(fs::exists(folder() / "state.db"));
  EXPECT_FALSE(fs::exists(folder() / "e2e.db-wal"));
  EXPECT_FALSE(fs::exists(folder() / "state.vyc"));
  // The wipe goes by known names, so an unknown file stays, unlike with delete_account_files.
  EXPECT_TRUE(fs::exists(folder() / "device-note.txt"));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(AccountFilesTest, WipeLeavesAnotherAccountsOpenDatabaseAlone) {
  ASSERT_TRUE(store.lock_local_db(dir.path(), bob, key));
  wipe_account_local_data(LocalData{dir.path(), &store, {}}, alice);
  EXPECT_TRUE(fs::exists(local_db_path(dir.path(), bob)));
  // Locking again and running a statement shows that the other account's database still works,
  // beyond its file being there.
  auto b = store.lock_local_db(dir.path(), bob, key);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->connection().exec("SELECT 1;"));
}

TEST_F(AccountFilesTest, AFailedDeletionIsLoggedAndTheLaterStepsStillRun) {
  touch(folder() / "state.db");
  // A journal that cannot be removed as a file.
  touch(folder() / "state.db-journal" / "inside");
  touch(folder() / "e2e.db");
  touch(folder() / "state.vyc");
  wipe_account_local_data(LocalData{dir.path(), &store, {}}, alice);
  // The journal is a non-empty folder, so its removal fails. That gives one log line, and e2e.db
  // and state.vyc must be gone all the same.
  EXPECT_EQ(log.count("could not delete the local database"), 1u);
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_FALSE(fs::exists(folder() / "e2e.db"));
  EXPECT_FALSE(fs::exists(folder() / "state.vyc"));
}

TEST_F(AccountFilesTest, E2eDbExistsTellsAbsentFromCouldNotTell) {
  EXPECT_EQ(e2e_db_exists(dir.path(), alice), E2eDbPresence::absent);
  touch(folder() / "e2e.db-wal");
  // Presence depends on the main file; a leftover -wal file alone doesn't count.
  EXPECT_EQ(e2e_db_exists(dir.path(), alice), E2eDbPresence::absent);
  touch(folder() / "e2e.db");
  EXPECT_EQ(e2e_db_exists(dir.path(), alice), E2eDbPresence::present);
  // A path the file system refuses to look up at all.
  const fs::path unreadable = dir / std::string(5000, 'a');
  // A single name of 5000 characters exceeds common file system limits, so the lookup ends in an
  // error instead of "not found". That must come out as unknown, so that a caller doesn't take it
  // for absent.
  EXPECT_EQ(e2e_db_exists(unreadable, alice), E2eDbPresence::unknown);
}

}  // namespace
}  // namespace murmelo::core
