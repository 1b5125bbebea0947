// The file-cache folder keeps the sub-folders of the kept accounts and of the
// signed-in one; an unreadable credential record prunes nothing.

#include <sys/stat.h>

#include <fstream>

#include "chat/sending/no_encryption.h"
#include "realtime_fixture.h"
#include "session/credential_record.h"
#include "support/temp_dir.h"

namespace murmelo::core::test {
namespace {

namespace fs = std::filesystem;

class FileCacheTest : public RealtimeFixture {
 protected:
  fs::path make_dir(const std::string& name) {
    auto p = folder.path() / name;
    fs::create_directories(p);
    std::ofstream(p / "file.bin") << "x";
    return p;
  }
  void store_record(const std::vector<Uuid>& kept, std::string token = {}) {
    V2 record;
    record.t = SecretText(std::move(token));
    for (const auto& id : kept) record.p.push_back(Kept{id, KeyBytes{}});
    auto text = encode_credential_record(record);
    ASSERT_TRUE(client->session.credentials->write(client->session.credential_entry, text.view()));
  }
  MemoryCredentialStore& store() { return static_cast<MemoryCredentialStore&>(*client->session.credentials); }

  vy::testing::TempDir folder;
  vy::testing::TempDir outside;
};

TEST_F(FileCacheTest, PruningKeepsTheListedAccountsAndDeletesTheRest) {
  const Uuid kept = id_of(0xa0, 1), current = id_of(0xa0, 2), other = id_of(0xa0, 3);
  make_dir(kept.to_string());
  make_dir(current.to_string());
  make_dir(other.to_string());
  std::string upper = id_of(0xa0, 4).to_string();
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  make_dir(upper);
  std::ofstream(folder.path() / "stray.txt") << "x";
  // A link to a folder elsewhere goes; what it points at stays.
  std::ofstream(outside.path() / "keep.txt") << "x";
  fs::create_directory_symlink(outside.path(), folder.path() / "link");

  run(prune_account_folders(client->session, folder.path(), {kept, current, id_of(0xa0, 4)}));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(folder.path())) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{kept.to_string(), current.to_string()}));
  EXPECT_TRUE(fs::exists(outside.path() / "keep.txt"));
  EXPECT_TRUE(fs::exists(folder.path() / kept.to_string() / "file.bin"));
  run(prune_account_folders(client->session, folder.path() / "missing", {}));  // nothing to list: no error
}

// A keyring that runs but holds no record (another login keyring, the item deleted) is
// no word that the histories are gone: their key may sit in the keyring of another
// start. Folders with a local database stay untouched; the rest of the cache goes.
TEST_F(FileCacheTest, NoRecordLeavesEveryFolderThatHoldsALocalDatabase) {
  core->files_dir = folder.path();
  struct Case {
    const char* file;
    bool stays;
  };
  const Case cases[] = {{"state.db", true}, {"e2e.db", true}, {"state.db-wal", true},
                        {"e2e.db.key-this-run-only", true}, {"file.bin", false}};
  std::vector<std::pair<fs::path, bool>> made;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const fs::path dir = make_dir(id_of(0xb0, static_cast<std::uint32_t>(i + 1)).to_string());
    std::ofstream(dir / cases[i].file) << "x";
    made.emplace_back(dir / cases[i].file, cases[i].stays);
  }
  const auto inode = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto before = inode(made[0].first);
  ASSERT_FALSE(client->session.credentials->read(client->session.credential_entry).value().has_value());
  run(reset_client_state(*core));
  for (const auto& [file, stays] : made) EXPECT_EQ(fs::exists(file), stays) << file;
  EXPECT_EQ(inode(made[0].first), before);
  // A record with no token and no kept account says no more than no record.
  store_record({});
  run(reset_client_state(*core));
  for (const auto& [file, stays] : made) EXPECT_EQ(fs::exists(file), stays) << file;
}

TEST_F(FileCacheTest, TheResetRemovesTheLastAccountsFolderUnlessItIsKept) {
  core->files_dir = folder.path();
  const Uuid kept = id_of(0xa0, 1);
  make_dir(ann_id.to_string());
  make_dir(kept.to_string());
  store_record({kept});
  with_state([&](ChatState& s) {
    s.own_user_id = ann_id;
    return 0;
  });
  run(reset_client_state(*core));
  EXPECT_FALSE(fs::exists(folder.path() / ann_id.to_string()));
  EXPECT_TRUE(fs::exists(folder.path() / kept.to_string()));
  EXPECT_TRUE(sink->of<events::Online>().back().user_ids.empty());
}

TEST_F(FileCacheTest, AnUnreadableRecordPrunesNothing) {
  core->files_dir = folder.path();
  make_dir(ann_id.to_string());
  make_dir(id_of(0xa0, 1).to_string());
  store().fail_reads("locked");
  with_state([&](ChatState& s) {
    s.own_user_id = ann_id;
    return 0;
  });
  run(reset_client_state(*core));
  EXPECT_TRUE(fs::exists(folder.path() / ann_id.to_string()));
  EXPECT_TRUE(fs::exists(folder.path() / id_of(0xa0, 1).to_string()));
  bool ok = true;
  EXPECT_TRUE(read_kept_ids(client->session, &ok).empty());
  EXPECT_FALSE(ok);
}

TEST_F(FileCacheTest, ARecordThatStillHoldsATokenPrunesNothingAtReset) {
  core->files_dir = folder.path();
  make_dir(id_of(0xa0, 9).to_string());
  store_record({}, "still-signed-in-token");
  run(reset_client_state(*core));
  EXPECT_TRUE(fs::exists(folder.path() / id_of(0xa0, 9).to_string()));
}

// A port that records the reset's stop of the queued encrypted sends.
struct StopRecordingPort : NoEncryption {
  int stops = 0;
  void forget_account(ChatParts) override { ++stops; }
};

// What one account leaves in memory is gone before the next one signs in: its queued
// encrypted sends and e2e worker (the engine's, told through its port), its running
// downloads and its file bytes.
TEST_F(FileCacheTest, TheResetLeavesNothingOfTheLastAccountInMemory) {
  auto port = std::make_shared<StopRecordingPort>();
  core->e2e = port;
  FileStore& files = *core->files;
  const Uuid file = id_of(0xf1, 1);
  auto bytes = std::make_shared<const std::vector<std::byte>>(16, std::byte{7});
  for (LockedMemoryCache* m : {&files.file_memory, &files.media_memory}) m->cache.memory_cache_put(file, "image/png", bytes);
  files.video_details[file] = FileStore::VideoDetails{"video/mp4", 10};
  auto download = hold_download(file);

  run(reset_client_state(*core));
  EXPECT_EQ(port->stops, 1);
  EXPECT_TRUE(files.downloads.empty());
  run(download.wait());
  EXPECT_TRUE(download.done());
  EXPECT_EQ(files.file_memory.cache.size(), 0u);
  EXPECT_EQ(files.media_memory.cache.size(), 0u);
  EXPECT_TRUE(files.video_details.empty());
}

}  // namespace
}  // namespace murmelo::core::test
