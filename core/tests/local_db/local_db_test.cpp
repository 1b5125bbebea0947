#include "local_db/local_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>

#include "local_db/local_store.h"
#include "support/temp_dir.h"

namespace murmelo::core {
namespace {

namespace fs = std::filesystem;

UserIdBytes user(std::uint8_t seed) {
  UserIdBytes id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(seed * 17 + i);
  return id;
}

struct Key {
  std::array<std::byte, 32> bytes{};
  explicit Key(std::uint8_t seed) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::byte(seed + 3 * i);
  }
  operator LocalKey() const { return LocalKey(bytes); }
};

std::int64_t scalar(sqlite::Database& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt) << (stmt ? "" : stmt.error().message);
  auto row = stmt->step();
  EXPECT_TRUE(row && *row);
  return stmt->column_int64(0);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LocalDbTest : public ::testing::Test {
 protected:
  vy::testing::TempDir top;
  // The account folders in "files", as the program keeps them, so that what is set
  // aside beside it stays in the test's folder.
  const fs::path dir = top / "files";
  LocalStore store;
  UserIdBytes alice = user(1);
  UserIdBytes bob = user(2);
  Key k1{10};
  Key k2{20};

  fs::path alice_db() const { return local_db_path(dir, alice); }
};

TEST_F(LocalDbTest, NewAccountGetsAFolderAFileAtTheLatestVersionAndItsOwnerStamp) {
  auto guard = store.lock_local_db(dir, alice, k1);
  ASSERT_TRUE(guard) << guard.error().text();
  EXPECT_EQ(alice_db(), dir / "11121314-1516-1718-191a-1b1c1d1e1f20" / "state.db");
  EXPECT_TRUE(fs::exists(alice_db()));
  auto& db = guard->connection();
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), kLocalDbVersion);
  auto meta = db.prepare("SELECT value FROM meta WHERE key = 'user'");
  ASSERT_TRUE(meta && meta->step().value());
  auto stored = meta->column_blob(0);
  EXPECT_TRUE(std::ranges::equal(stored, std::as_bytes(std::span(alice))));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM meta"), 1);
  // Each table of the schema is there, the journal is a rollback journal synced at every
  // commit, and deleted content is overwritten.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master WHERE name IN "
                       "('snapshot','e2e_message','e2e_cleared','e2e_message_fts',"
                       "'e2e_message_ai','e2e_message_ad','e2e_message_au','e2e_message_timeline',"
                       "'e2e_message_order','e2e_message_order_ai','snapshot_head','snapshot_part',"
                       "'e2e_message_files','e2e_message_files_ai','e2e_message_files_au','e2e_message_files_ad',"
                       "'e2e_message_files_block','e2e_message_files_block_ai','e2e_message_files_block_ad',"
                       "'e2e_message_files_block_au','kept_file_send','kept_file_send_file')"),
            22);
  auto mode = db.prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode && mode->step().value());
  EXPECT_EQ(mode->column_text(0), "delete");
  EXPECT_EQ(scalar(db, "PRAGMA synchronous"), 2);  // FULL
  EXPECT_EQ(scalar(db, "PRAGMA secure_delete"), 1);  // ON
}

TEST_F(LocalDbTest, TheFullTextIndexFollowsMessagesThroughTheTriggers) {
  auto guard = store.lock_local_db(dir, alice, k1);
  ASSERT_TRUE(guard);
  auto& db = guard->connection();
  ASSERT_TRUE(db.exec(
      "INSERT INTO e2e_message (id, conversation_id, seq, sender, created_at_ms, search_key) "
      "VALUES ('m1', 'c1', 1, 'u', 0, 'lunch at noon');"));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM e2e_message_fts WHERE e2e_message_fts MATCH 'lunch'"), 1);
  ASSERT_TRUE(db.exec("UPDATE e2e_message SET search_key = 'dinner at eight' WHERE id = 'm1';"));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM e2e_message_fts WHERE e2e_message_fts MATCH 'lunch'"), 0);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM e2e_message_fts WHERE e2e_message_fts MATCH 'dinner'"), 1);
  ASSERT_TRUE(db.exec("DELETE FROM e2e_message;"));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM e2e_message_fts WHERE e2e_message_fts MATCH 'dinner'"), 0);
}

// The table of messages with files follows the stored content through the triggers; a
// content that is no JSON still stores, as a message with files and no picture.
TEST_F(LocalDbTest, TheFilesTableFollowsTheStoredContent) {
  auto guard = store.lock_local_db(dir, alice, k1);
  ASSERT_TRUE(guard);
  auto& db = guard->connection();
  ASSERT_TRUE(db.exec(
      "INSERT INTO e2e_message (id, conversation_id, seq, sender, created_at_ms, body) VALUES "
      "('t', 'c1', 1, 'u', 0, CAST('{\"text\":\"a \\\",\\\"files\\\":[\"}' AS BLOB)),"
      "('d', 'c1', 2, 'u', 0, CAST('{\"text\":\"\",\"files\":[{\"mime\":\"application/pdf\"}]}' AS BLOB)),"
      "('p', 'c1', 3, 'u', 0, CAST('{\"text\":\"\",\"files\":[{\"mime\":\"text/plain\"},{\"mime\":\"image/png\"}]}' AS BLOB)),"
      "('v', 'c1', 4, 'u', 0, CAST('{\"text\":\"\",\"files\":[{\"mime\":\"audio/ogg\"}],\"voice\":true}' AS BLOB)),"
      "('x', 'c1', 5, 'u', 0, CAST('{\"text\":\"\",\"files\":[{' AS BLOB));"));
  auto marks = [&] {
    std::string out;
    auto st = db.prepare("SELECT m.id, x.media, x.voice FROM e2e_message_files x JOIN e2e_message m ON m.n = x.n ORDER BY m.seq");
    EXPECT_TRUE(st);
    while (st->step().value_or(false))
      out += std::string(st->column_text(0)) + std::to_string(st->column_int64(1)) + std::to_string(st->column_int64(2)) + " ";
    return out;
  };
  EXPECT_EQ(marks(), "d00 p10 v01 x00 ");
  ASSERT_TRUE(db.exec("UPDATE e2e_message SET body = CAST('{\"text\":\"\",\"files\":[{\"mime\":\"video/mp4\"}]}' AS BLOB) "
                      "WHERE id IN ('t', 'd');"
                      "UPDATE e2e_message SET body = CAST('{\"text\":\"p\"}' AS BLOB) WHERE id = 'p';"
                      "UPDATE e2e_message SET body = NULL, deleted = 1 WHERE id = 'v';"
                      "DELETE FROM e2e_message WHERE id = 'x';"));
  EXPECT_EQ(marks(), "t10 d10 ");
}

// The marks of the blocks of the table of messages with files, per block in order
// ("0:4,11 1:0"), and the same reckoned from the table itself.
std::string block_marks(sqlite::Database& db) {
  std::map<std::int64_t, std::set<std::int64_t>> blocks;
  auto st = db.prepare("SELECT block, marks FROM e2e_message_files_block");
  EXPECT_TRUE(st);
  while (st->step().value_or(false)) {
    const std::string marks = st->column_text(1);
    EXPECT_TRUE(marks.starts_with(",") && marks.ends_with(",")) << marks;
    auto& own = blocks[st->column_int64(0)];
    std::size_t at = 1;
    for (std::size_t comma; (comma = marks.find(',', at)) != std::string::npos; at = comma + 1)
      EXPECT_TRUE(own.insert(std::stoll(marks.substr(at, comma - at))).second) << marks;
  }
  std::string out;
  for (const auto& [block, marks] : blocks) {
    out += (out.empty() ? "" : " ") + std::to_string(block) + ":";
    for (auto m : marks) out += (out.ends_with(":") ? "" : ",") + std::to_string(m);
  }
  return out;
}
std::string marks_of_files(sqlite::Database& db) {
  std::string out;
  auto st = db.prepare(
      "SELECT n >> 10, group_concat(v, ',') FROM (SELECT n, ((n & 1023) << 1) | media AS v FROM e2e_message_files "
      "ORDER BY n >> 10, v) GROUP BY n >> 10 ORDER BY n >> 10");
  EXPECT_TRUE(st);
  while (st->step().value_or(false))
    out += (out.empty() ? "" : " ") + std::to_string(st->column_int64(0)) + ":" + st->column_text(1);
  return out;
}

// The blocks follow the table of messages with files on both sides of a block's edge:
// a mark added, changed, removed (a block left empty goes), and none taken for another
// whose digits it shares.
TEST_F(LocalDbTest, TheFileBlocksFollowTheFilesTable) {
  auto guard = store.lock_local_db(dir, alice, k1);
  ASSERT_TRUE(guard);
  auto& db = guard->connection();
  const std::string doc = "CAST('{\"text\":\"\",\"files\":[{\"mime\":\"application/pdf\"}]}' AS BLOB)";
  const std::string pic = "CAST('{\"text\":\"\",\"files\":[{\"mime\":\"image/png\"}]}' AS BLOB)";
  ASSERT_TRUE(db.exec("INSERT INTO e2e_message (n, id, conversation_id, seq, sender, created_at_ms, body) VALUES "
                      "(1, 'a', 'c1', 1, 'u', 0, " + doc + "), (6, 'b', 'c1', 2, 'u', 0, " + pic + "), "
                      "(61, 'c', 'c1', 3, 'u', 0, " + doc + "), (1023, 'd', 'c1', 4, 'u', 0, " + pic + "), "
                      "(1024, 'e', 'c1', 5, 'u', 0, " + doc + "), (1500, 't', 'c1', 6, 'u', 0, CAST('{\"text\":\"x\"}' AS BLOB)), "
                      "(5000, 'f', 'c1', 7, 'u', 0, " + pic + ");"));
  EXPECT_EQ(block_marks(db), "0:2,13,122,2047 1:0 4:1809");
  EXPECT_EQ(block_marks(db), marks_of_files(db));
  // 6 is a picture no more, 1 goes (its mark "2" is part of 122's, which stays), 1024's
  // block empties and 1500 gains a picture.
  ASSERT_TRUE(db.exec("UPDATE e2e_message SET body = " + doc + " WHERE n = 6;"
                      "DELETE FROM e2e_message WHERE n = 1;"
                      "UPDATE e2e_message SET body = NULL, deleted = 1 WHERE n = 1024;"
                      "UPDATE e2e_message SET body = " + pic + " WHERE n = 1500;"));
  EXPECT_EQ(block_marks(db), "0:12,122,2047 1:953 4:1809");
  EXPECT_EQ(block_marks(db), marks_of_files(db));
  ASSERT_TRUE(db.exec("UPDATE e2e_message_files SET media = 0 WHERE n = 1023;"));
  EXPECT_EQ(block_marks(db), "0:12,122,2046 1:953 4:1809");
  ASSERT_TRUE(db.exec("DELETE FROM e2e_message;"));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM e2e_message_files_block"), 0);
}

TEST_F(LocalDbTest, AVersionOneFileRunsOnlyTheLaterMigrations) {
  {
    auto guard = store.lock_local_db(dir, alice, k1);
    ASSERT_TRUE(guard);
    // Take the file back to what version 1 left.
    ASSERT_TRUE(guard->connection().exec(
        "INSERT INTO e2e_message (id, conversation_id, seq, sender, created_at_ms) "
        "VALUES ('m1', 'c1', 1, 'u', 0);"
        "DROP TABLE e2e_cleared; ALTER TABLE e2e_message DROP COLUMN hidden;"
        "DROP TABLE snapshot_head; DROP TABLE snapshot_part;"
        "DROP TRIGGER e2e_message_order_ai; DROP TABLE e2e_message_order;"
        "DROP TRIGGER e2e_message_files_ai; DROP TRIGGER e2e_message_files_au;"
        "DROP TRIGGER e2e_message_files_ad; DROP TABLE e2e_message_files; DROP TABLE e2e_message_files_block;"
        "DROP TABLE kept_file_send; DROP TABLE kept_file_send_file;"
        "PRAGMA user_version = 1;"));
  }
  store.close_local_db_for(alice);
  auto guard = store.lock_local_db(dir, alice, k1);
  ASSERT_TRUE(guard) << guard.error().text();
  auto& db = guard->connection();
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), kLocalDbVersion);
  EXPECT_EQ(scalar(db, "SELECT hidden FROM e2e_message WHERE id = 'm1'"), 0);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM e2e_cleared"), 0);
}

TEST_F(LocalDbTest, ANewerOrNegativeVersionIsRefusedAndTheFileLeftAlone) {
  for (const std::string& version : {std::to_string(kLocalDbVersion + 1), std::string("-1")}) {
    SCOPED_TRACE(version);
    {
      auto guard = store.lock_local_db(dir, alice, k1);
      ASSERT_TRUE(guard) << guard.error().text();
      ASSERT_TRUE(guard->connection().exec("PRAGMA user_version = " + version + ";"));
    }
    store.close_local_db_for(alice);
    const std::string before = read_file(alice_db());
    auto again = store.lock_local_db(dir, alice, k1);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(),
              "local database: the local database is from a newer version of Vy");
    EXPECT_EQ(read_file(alice_db()), before);
    ASSERT_TRUE(fs::remove(alice_db()));
  }
}

// The one folder of what open_local_db set aside under "set-aside", and the inode of a file.
fs::path only_set_aside(const fs::path& data) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(data.parent_path() / "set-aside")) found.push_back(e.path());
  EXPECT_EQ(found.size(), 1u);
  return found.empty() ? fs::path() : found.front();
}
ino_t inode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A file that does not open with this key may be another keyring's: it is moved aside
// whole, under its account folder's name, and still opens with its own key there; the
// caller is told as before, and the next open starts afresh under the new key.
TEST_F(LocalDbTest, AnotherKeySetsTheFilesAsideWholeAndTheNextOpenStartsAfresh) {
  {
    auto guard = store.lock_local_db(dir, alice, k1);
    ASSERT_TRUE(guard);
    ASSERT_TRUE(guard->connection().exec("INSERT INTO snapshot VALUES (1, 2, x'00');"));
  }
  store.close_local_db_for(alice);
  // A journal a crash left beside it goes with it: rolled into the new file it would
  // damage both.
  const fs::path journal = alice_db().string() + "-journal";
  std::ofstream(journal) << "";
  const ino_t made = inode_of(alice_db()), journal_made = inode_of(journal);
  ASSERT_NE(made, 0u);

  // The store holds alice under k1; asking with k2 closes and reopens.
  ASSERT_TRUE(store.lock_local_db(dir, alice, k1));
  auto wrong = store.lock_local_db(dir, alice, k2);
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().deleted());
  EXPECT_EQ(wrong.error().text(), "the local database was unreadable and has been deleted");
  EXPECT_FALSE(fs::exists(alice_db()));
  EXPECT_FALSE(fs::exists(journal));
  const fs::path aside = only_set_aside(dir) / user_folder_name(alice);
  EXPECT_EQ(inode_of(aside / "state.db"), made) << "the file was copied, not moved";
  EXPECT_EQ(inode_of(aside / "state.db-journal"), journal_made);

  auto fresh = store.lock_local_db(dir, alice, k2);
  ASSERT_TRUE(fresh) << fresh.error().text();
  EXPECT_EQ(scalar(fresh->connection(), "SELECT count(*) FROM snapshot"), 0);
  EXPECT_NE(inode_of(alice_db()), made);

  auto kept = open_local_db(aside / "state.db", alice, k1);
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(scalar(kept->connection, "SELECT count(*) FROM snapshot"), 1);
}

// Where the files cannot be moved they stay, untouched, and the open fails with the
// file system's error: never a deletion instead.
TEST_F(LocalDbTest, AnUnreadableFileThatCannotBeSetAsideStaysInPlace) {
  ASSERT_TRUE(store.lock_local_db(dir, alice, k1));
  store.close_local_db_for(alice);
  const std::string before = read_file(alice_db());
  const ino_t made = inode_of(alice_db());
  std::ofstream(top / "set-aside") << "a file where the folder would go";

  auto wrong = store.lock_local_db(dir, alice, k2);
  ASSERT_FALSE(wrong);
  EXPECT_FALSE(wrong.error().deleted());
  EXPECT_TRUE(std::holds_alternative<LocalDbError::Io>(wrong.error().kind)) << wrong.error().text();
  EXPECT_EQ(inode_of(alice_db()), made);
  EXPECT_EQ(read_file(alice_db()), before);
  EXPECT_TRUE(store.lock_local_db(dir, alice, k1));
}

TEST_F(LocalDbTest, AFileOfAnotherOwnerIsSetAside) {
  // Another user's id, and ids one byte short and one byte long.
  const std::vector<std::string> owners = {"x'" + std::string(32, 'a') + "'",
                                           "x'" + std::string(30, 'a') + "'",
                                           "x'" + std::string(34, 'a') + "'", "'text'"};
  std::set<ino_t> set_aside;
  for (const auto& owner : owners) {
    SCOPED_TRACE(owner);
    {
      auto guard = store.lock_local_db(dir, alice, k1);
      ASSERT_TRUE(guard) << guard.error().text();
      ASSERT_TRUE(guard->connection().exec("UPDATE meta SET value = " + owner + ";"));
    }
    store.close_local_db_for(alice);
    const ino_t made = inode_of(alice_db());
    auto again = store.lock_local_db(dir, alice, k1);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().deleted());
    EXPECT_FALSE(fs::exists(alice_db()));
    set_aside.insert(made);
  }
  // Each one in a folder of its own.
  std::set<ino_t> found;
  for (const auto& e : fs::directory_iterator(top / "set-aside"))
    found.insert(inode_of(e.path() / user_folder_name(alice) / "state.db"));
  EXPECT_EQ(found, set_aside);
}

TEST_F(LocalDbTest, AMissingOwnerRowIsStampedAndTheOpenSucceeds) {
  {
    auto guard = store.lock_local_db(dir, alice, k1);
    ASSERT_TRUE(guard);
    ASSERT_TRUE(guard->connection().exec("DELETE FROM meta;"));
  }
  store.close_local_db_for(alice);
  auto guard = store.lock_local_db(dir, alice, k1);
  ASSERT_TRUE(guard) << guard.error().text();
  EXPECT_EQ(scalar(guard->connection(), "SELECT count(*) FROM meta WHERE key = 'user'"), 1);
}

TEST_F(LocalDbTest, ABusyFileIsNeverDeleted) {
  {
    auto guard = store.lock_local_db(dir, alice, k1);
    ASSERT_TRUE(guard);
  }
  store.close_local_db_for(alice);
  // Another process holding the file exclusively (a second store stands in for it):
  // the open waits out the busy timeout, then fails, and the file with its history stays.
  LocalStore other_process;
  auto other = other_process.lock_local_db(dir, alice, k1);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->connection().exec("BEGIN EXCLUSIVE; INSERT INTO e2e_cleared VALUES ('c', 1);"));
  auto busy = store.lock_local_db(dir, alice, k1);
  ASSERT_FALSE(busy);
  EXPECT_EQ(std::get<LocalDbError::Sqlite>(busy.error().kind).code & 0xff, SQLITE_BUSY);
  EXPECT_TRUE(fs::exists(alice_db()));
  ASSERT_TRUE(other->connection().exec("ROLLBACK;"));
}

TEST_F(LocalDbTest, ADamagedPageIsReportedWithoutDeletingTheFile) {
  {
    auto guard = store.lock_local_db(dir, alice, k1);
    ASSERT_TRUE(guard);
    // Enough rows that the owner row is not on the first page.
    ASSERT_TRUE(guard->connection().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
        "INSERT INTO e2e_message (id, conversation_id, seq, sender, created_at_ms, search_key) "
        "SELECT 'm' || i, 'c', i, 'u', 0, hex(randomblob(64)) FROM n;"));
  }
  store.close_local_db_for(alice);
  // Flip bytes inside every page but the first.
  std::string bytes = read_file(alice_db());
  ASSERT_GT(bytes.size(), 8192u);
  for (std::size_t page = 4096; page + 4096 <= bytes.size(); page += 4096) bytes[page + 100] ^= 0x5a;
  std::ofstream(alice_db(), std::ios::binary | std::ios::trunc) << bytes;

  auto damaged = store.lock_local_db(dir, alice, k1);
  ASSERT_FALSE(damaged);
  EXPECT_FALSE(damaged.error().deleted()) << damaged.error().text();
  EXPECT_TRUE(fs::exists(alice_db()));
}

TEST_F(LocalDbTest, SwitchingAccountsKeepsOneConnectionAndReusesTheOpenOne) {
  {
    auto a = store.lock_local_db(dir, alice, k1);
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->connection().exec("CREATE TEMP TABLE marker(x);"));
  }
  {
    auto again = store.lock_local_db(dir, alice, k1);
    ASSERT_TRUE(again);
    // Same connection: its temporary table is still there.
    EXPECT_EQ(scalar(again->connection(), "SELECT count(*) FROM temp.sqlite_master WHERE name = 'marker'"), 1);
  }
  {
    auto b = store.lock_local_db(dir, bob, k1);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->db().user_id, bob);
  }
  auto a = store.lock_local_db(dir, alice, k1);
  ASSERT_TRUE(a);
  EXPECT_EQ(scalar(a->connection(), "SELECT count(*) FROM temp.sqlite_master WHERE name = 'marker'"), 0);
}

TEST_F(LocalDbTest, TheLeftoverLocalCopyIsDeletedWhenTheStoreOpens) {
  fs::create_directories(alice_db().parent_path());
  std::ofstream(legacy_local_copy_path(dir, alice)) << "old";
  ASSERT_TRUE(store.lock_local_db(dir, alice, k1));
  EXPECT_FALSE(fs::exists(legacy_local_copy_path(dir, alice)));
}

TEST(DeleteDbFilesTest, TriesEveryFileAndReturnsTheFirstFailure) {
  vy::testing::TempDir dir;
  const fs::path db = dir / "state.db";
  EXPECT_FALSE(delete_db_files(db));  // nothing there: success

  for (const char* suffix : {"", "-wal", "-shm"}) std::ofstream(dir / (std::string("state.db") + suffix)) << "x";
  // A journal that cannot be removed as a file: a folder with something in it.
  fs::create_directories(dir / "state.db-journal" / "inside");
  EXPECT_TRUE(delete_db_files(db));
  EXPECT_FALSE(fs::exists(db));
  EXPECT_FALSE(fs::exists(dir / "state.db-wal"));
  EXPECT_FALSE(fs::exists(dir / "state.db-shm"));
  EXPECT_TRUE(fs::exists(dir / "state.db-journal"));
}

// The kept sends' bytes beside state.db go with it (their keys were in it); e2e.db's
// deletion leaves them, and the account's other files stay.
TEST(DeleteDbFilesTest, TakesTheKeptSendsBytesWithStateDbOnly) {
  vy::testing::TempDir dir;
  for (const char* name : {"state.db", "state.db-unsent-1", "state.db-unsent-2", "e2e.db", "device.json"})
    std::ofstream(dir / name) << "x";
  EXPECT_FALSE(delete_db_files(dir / "e2e.db"));
  EXPECT_TRUE(fs::exists(dir / "state.db-unsent-1"));
  EXPECT_FALSE(delete_db_files(dir / "state.db"));
  EXPECT_FALSE(fs::exists(dir / "state.db-unsent-1"));
  EXPECT_FALSE(fs::exists(dir / "state.db-unsent-2"));
  EXPECT_TRUE(fs::exists(dir / "device.json"));
}

TEST(LocalDbKeyIdTest, DependsOnTheKeyOnly) {
  const Key a{1}, b{2};
  EXPECT_EQ(local_db_key_id(a), local_db_key_id(Key{1}));
  EXPECT_NE(local_db_key_id(a), local_db_key_id(b));
}

}  // namespace
}  // namespace murmelo::core
