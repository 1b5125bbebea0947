/*
 * Runs the SQLite wrapper against real database files, from opening with a raw key through
 * prepared statements to full-text search and transactions. The fixture gives a test its own
 * directory, path and key, so tests share no file. Opens, prepares and binds return results that
 * are tested as booleans, with error() read on the failing side. A statement goes through prepare,
 * bind, then step or run, and is reset before it is bound again. Tests that check what reached the
 * disk close the first connection by ending a scope, then open the file anew.
 */
#include "sqlite/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <fstream>

#include "support/temp_dir.h"

namespace murmelo::sqlite {
namespace {

using Key = std::array<std::byte, 32>;

// Byte i is seed + 7i, cut to eight bits: seed 3 gives 3, 10, 17 and so on. Two different seeds
// therefore give keys that differ at each position.
Key make_key(unsigned char seed) {
  Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = std::byte(seed + i * 7);
  return key;
}

// Returns the first column of the first row, so it serves for a rowid or a stored value as well as
// a count. The query must yield a row; one that may match nothing has to select count(*).
std::int64_t count_rows(Database& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt) << stmt.error().message;
  auto row = stmt->step();
  EXPECT_TRUE(row && *row);
  return stmt->column_int64(0);
}

class SqlCipherTest : public ::testing::Test {
 protected:
  // Declared before the path because members are initialised in declaration order and the path is
  // built from it.
  vy::testing::TempDir dir;
  std::filesystem::path file = dir / "state.db";
  Key key = make_key(3);
};

TEST_F(SqlCipherTest, RawKeyOpensAndReopensAndTheFileIsEncrypted) {
  {
    auto db = Database::open_encrypted(file, key);
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(db->exec("CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('kept secret');"));
  }
  auto again = Database::open_encrypted(file, key);
  ASSERT_TRUE(again) << again.error().message;
  auto stmt = again->prepare("SELECT v FROM t");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->column_text(0), "kept secret");

  // Neither the SQLite header nor the row text is readable on disk.
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
  EXPECT_EQ(bytes.find("kept secret"), std::string::npos);
}

TEST_F(SqlCipherTest, WrongKeyOrPlainFileFailsWithNotADatabase) {
  {
    auto db = Database::open_encrypted(file, key);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("CREATE TABLE t(v INTEGER);"));
  }
  // Seed 4 against the fixture's 3. The refusal has to come from the open itself, not from a later
  // query.
  auto wrong = Database::open_encrypted(file, make_key(4));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().primary(), SQLITE_NOTADB);
  EXPECT_TRUE(wrong.error().not_a_database());

  // An unencrypted database read with a key is "not a database" as well.
  const auto plain = dir / "plain.db";
  {
    auto db = Database::open(plain);
    ASSERT_TRUE(db);
    // SQLite leaves a new file empty until something is written, so the table is what puts a plain
    // header on disk for the keyed open to stumble over.
    ASSERT_TRUE(db->exec("CREATE TABLE t(v INTEGER);"));
  }
  auto keyed = Database::open_encrypted(plain, key);
  ASSERT_FALSE(keyed);
  EXPECT_TRUE(keyed.error().not_a_database());
}

TEST_F(SqlCipherTest, MissingFileWithoutCreateIsCantOpenNotNotADatabase) {
  // read_write does not create, so a missing file stays distinguishable from a wrong key.
  auto db = Database::open_encrypted(dir / "absent.db", key, OpenMode::read_write);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().primary(), SQLITE_CANTOPEN);
  EXPECT_FALSE(db.error().not_a_database());
}

TEST_F(SqlCipherTest, StrictTableRefusesAWrongTypeWithTheExtendedCode) {
  auto db = Database::open_encrypted(file, key);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE s(id INTEGER PRIMARY KEY, n INTEGER NOT NULL) STRICT;"));
  auto insert = db->prepare("INSERT INTO s(id, n) VALUES (?1, ?2)");
  ASSERT_TRUE(insert);
  // STRICT still converts text that is losslessly an integer, so '7' would be accepted; this text
  // cannot be converted.
  ASSERT_TRUE(insert->bind_all(1, "not a number"));
  auto ran = insert->run();
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().code, SQLITE_CONSTRAINT_DATATYPE);
  EXPECT_EQ(count_rows(*db, "SELECT count(*) FROM s"), 0);
}

TEST_F(SqlCipherTest, UpsertUpdatesTheExistingRow) {
  auto db = Database::open_encrypted(file, key);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE kv(k TEXT PRIMARY KEY, v INTEGER NOT NULL) STRICT;"));
  auto upsert = db->prepare(
      "INSERT INTO kv(k, v) VALUES (?1, ?2) ON CONFLICT(k) DO UPDATE SET v = v + excluded.v");
  ASSERT_TRUE(upsert);
  // The first pass inserts 5; the second conflicts on 'a' and adds, 5 + 7 = 12. The reset comes
  // first because SQLite refuses to bind a statement that has been stepped and not reset.
  for (int add : {5, 7}) {
    ASSERT_TRUE(upsert->reset());
    ASSERT_TRUE(upsert->bind_all("a", add));
    ASSERT_TRUE(upsert->run());
  }
  EXPECT_EQ(count_rows(*db, "SELECT count(*) FROM kv"), 1);
  EXPECT_EQ(count_rows(*db, "SELECT v FROM kv WHERE k = 'a'"), 12);
}

TEST_F(SqlCipherTest, Fts5WithSecureDeleteAndUnicode61FindsAndForgetsARow) {
  auto db = Database::open_encrypted(file, key);
  ASSERT_TRUE(db);
  // FTS5 takes its settings as an insert into the column named after the table, so the second
  // statement switches an option on and adds no document.
  ASSERT_TRUE(db->exec(
      "CREATE VIRTUAL TABLE f USING fts5(body, tokenize = 'unicode61 remove_diacritics 0');"
      "INSERT INTO f(f, rank) VALUES ('secure-delete', 1);"));
  auto insert = db->prepare("INSERT INTO f(rowid, body) VALUES (?1, ?2)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->bind_all(1, "Rendez-vous au café demain"));
  ASSERT_TRUE(insert->run());
  ASSERT_TRUE(insert->reset());
  ASSERT_TRUE(insert->bind_all(2, "meeting tomorrow"));
  ASSERT_TRUE(insert->run());

  // Diacritics are kept: "café" matches, "cafe" does not.
  EXPECT_EQ(count_rows(*db, "SELECT rowid FROM f WHERE f MATCH 'café'"), 1);
  EXPECT_EQ(count_rows(*db, "SELECT count(*) FROM f WHERE f MATCH 'cafe'"), 0);
  // Case folds.
  EXPECT_EQ(count_rows(*db, "SELECT rowid FROM f WHERE f MATCH 'MEETING'"), 2);

  ASSERT_TRUE(db->exec("DELETE FROM f WHERE rowid = 1;"));
  EXPECT_EQ(count_rows(*db, "SELECT count(*) FROM f WHERE f MATCH 'café'"), 0);
}

TEST_F(SqlCipherTest, TransactionGuardRollsBackUnlessCommitted) {
  auto db = Database::open_encrypted(file, key);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE t(v INTEGER);"));
  {
    auto tx = Transaction::begin(*db);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db->exec("INSERT INTO t VALUES (1);"));
  }  // dropped: rolled back
  EXPECT_EQ(count_rows(*db, "SELECT count(*) FROM t"), 0);
  {
    auto tx = Transaction::begin(*db);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db->exec("INSERT INTO t VALUES (2);"));
    ASSERT_TRUE(tx->commit());
    EXPECT_FALSE(tx->commit());  // a second commit is a misuse, not a silent success
  }
  EXPECT_EQ(count_rows(*db, "SELECT count(*) FROM t"), 1);
}

TEST_F(SqlCipherTest, StatementBindsEveryTypeAndRefusesTrailingSql) {
  auto db = Database::open_encrypted(file, key);
  ASSERT_TRUE(db);
  // SQLite compiles just the first statement and hands back the rest, so without this refusal the
  // DROP would be dropped silently. Trailing blanks are no statement and pass.
  EXPECT_FALSE(db->prepare("SELECT 1; DROP TABLE x"));
  EXPECT_TRUE(db->prepare("SELECT 1;  \n"));

  auto stmt = db->prepare("SELECT ?1, ?2, ?3, ?4, ?5");
  ASSERT_TRUE(stmt);
  const std::array<std::byte, 0> empty{};
  const std::optional<std::int64_t> none;
  // The integer needs more than 32 bits, which shows up any narrowing. The empty span must arrive
  // as a zero-length blob, distinct from the NULL of the empty optional.
  ASSERT_TRUE(stmt->bind_all(std::int64_t{1} << 40, 2.5, "x", std::span<const std::byte>(empty), none));
  ASSERT_TRUE(stmt->step().value());
  // Columns count from 0 while parameters count from 1, so ?1 comes back as column 0.
  EXPECT_EQ(stmt->column_int64(0), std::int64_t{1} << 40);
  EXPECT_DOUBLE_EQ(stmt->column_double(1), 2.5);
  EXPECT_EQ(stmt->column_text(2), "x");
  EXPECT_EQ(stmt->column_type(3), ColumnType::blob);
  EXPECT_EQ(stmt->column_type(4), ColumnType::null);
  EXPECT_FALSE(stmt->bind(9, 1));  // out of range
}

}  // namespace
}  // namespace murmelo::sqlite
