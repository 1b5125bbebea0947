// The migration runner on real database files, with both ways of keeping the version.

#include "migrations/migrations.h"

#include <gtest/gtest.h>

#include <array>

#include "support/temp_dir.h"

namespace murmelo::migrations {
namespace {

// Neither statement says IF NOT EXISTS, so running a step twice fails instead of passing
// unnoticed.
constexpr Step kSteps[] = {
    {1, "CREATE TABLE a(x INTEGER);"},
    {2, "CREATE TABLE b(y INTEGER);"},
};

struct MarkCase {
  const char* name;
  VersionMark mark;
};

class Migrations : public ::testing::TestWithParam<MarkCase> {
 protected:
  // Each call opens the same file, so a second one in a test sees what the first left. The
  // directory belongs to the fixture, which is made anew for each test.
  sqlite::Database open() {
    auto db = sqlite::Database::open(dir / "m.db");
    EXPECT_TRUE(db);
    return std::move(*db);
  }
  static bool has_table(sqlite::Database& db, const char* name) {
    auto stmt = db.prepare("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?1");
    EXPECT_TRUE(stmt && stmt->bind(1, name) && stmt->step());
    return stmt->column_int64(0) == 1;
  }
  const VersionMark& mark() const { return GetParam().mark; }

  vy::testing::TempDir dir;
};

TEST_P(Migrations, AppliesOnlyTheStepsAboveTheVersionReached) {
  {
    // The inner block closes this database, so the second run must find the version in the file.
    auto db = open();
    ASSERT_TRUE(apply(db, std::span(kSteps).first(1), mark()));
    ASSERT_TRUE(db.exec("INSERT INTO a VALUES (7);"));
  }
  auto db = open();
  ASSERT_TRUE(apply(db, kSteps, mark()));  // step 1 again would fail: a exists
  EXPECT_TRUE(has_table(db, "b"));
  ASSERT_TRUE(apply(db, kSteps, mark()));  // nothing left to do
  auto stmt = db.prepare("SELECT x FROM a");
  ASSERT_TRUE(stmt && stmt->step());
  EXPECT_EQ(stmt->column_int64(0), 7);
}

TEST_P(Migrations, ANewerDatabaseIsRefusedUntouched) {
  {
    auto db = open();
    ASSERT_TRUE(apply(db, kSteps, mark()));
  }
  auto db = open();
  // The file is at version 2 while the steps given end at 1.
  auto result = apply(db, std::span(kSteps).first(1), mark());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().newer);
  EXPECT_TRUE(has_table(db, "b"));
  ASSERT_TRUE(apply(db, kSteps, mark()));
}

TEST_P(Migrations, AFailingStepLeavesNothingOfTheRun) {
  // Step 3 fails because step 1 of the same run has just made a. Steps 1 and 2 succeeded by then
  // and must be undone along with it.
  const Step broken[] = {kSteps[0], kSteps[1], {3, "CREATE TABLE a(z INTEGER);"}};
  auto db = open();
  auto result = apply(db, broken, mark());
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().newer);
  EXPECT_FALSE(has_table(db, "a"));
  EXPECT_FALSE(has_table(db, "b"));
  ASSERT_TRUE(apply(db, kSteps, mark()));  // the run can be made again
  EXPECT_TRUE(has_table(db, "b"));
}

TEST_P(Migrations, InsideACallersTransactionItsRollbackUndoesTheRun) {
  auto db = open();
  // SQLite refuses a BEGIN inside a transaction, so apply has to join this one. If it committed,
  // the ROLLBACK below would find no transaction and fail.
  ASSERT_TRUE(db.exec("BEGIN;"));
  ASSERT_TRUE(apply(db, kSteps, mark()));
  ASSERT_TRUE(db.exec("ROLLBACK;"));
  EXPECT_FALSE(has_table(db, "a"));
}

INSTANTIATE_TEST_SUITE_P(Marks, Migrations,
                         ::testing::Values(MarkCase{"UserVersion", VersionMark::user_version()},
                                           MarkCase{"Table", VersionMark::in_table("test_migrations")}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace murmelo::migrations
