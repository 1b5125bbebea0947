/*
 * Saves snapshots into an encrypted account database, loads them back and compares both the values
 * and the stored JSON text. The fixture's helpers each take the store's lock for one step and let
 * it go, so saving, loading and direct SQL can alternate on the one connection the store keeps
 * open. Rows written by hand stand for older layouts and unusable content; for these the tests
 * check the result of the load, whether the row remains and what was logged. The log is read
 * through a sink added to the loggers of the database and its store for the life of a capture.
 */
#include "local_db/snapshot.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <string_view>

#include <fstream>

#include "logging/log.h"
#include "sample_chats.h"
#include "support/temp_dir.h"

namespace murmelo::core {
namespace {

namespace fs = std::filesystem;
using testing::uuid_n;

// Each capture adds a sink of its own, so two can overlap: a test may open an inner one that
// counts from zero while the fixture's goes on collecting. The buffer keeps the last 64 lines, so
// a count covers no more than those.
class LogCapture {
 public:
  // The local database and its store log under these targets.
  static constexpr std::array<std::string_view, 2> kTargets = {"murmelo_core::local_db", "murmelo_core::local_store"};
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
    for (auto target : kTargets) logging::logger(target)->sinks().push_back(sink_);
  }
  ~LogCapture() {
    for (auto target : kTargets) {
      auto& sinks = logging::logger(target)->sinks();
      // Removes this capture's sink by pointer and leaves the others, since the loggers outlive
      // the capture.
      sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
  }
  std::size_t count(std::string_view text) const {
    std::size_t n = 0;
    // Counts lines that hold the text, so a line with it twice still adds one.
    for (const auto& line : sink_->last_formatted()) n += line.find(text) != std::string::npos;
    return n;
  }
  std::size_t size() const { return sink_->last_formatted().size(); }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

constexpr std::string_view kOutOfDate = "local copy out of date; starting from the server";

// A key made from its seed alone, so Key(99) built twice opens the same file. The implicit
// conversion lets it be passed straight to the store's calls.
struct Key {
  std::array<std::byte, 32> bytes{};
  explicit Key(std::uint8_t seed) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::byte(seed + 5 * i);
  }
  operator LocalKey() const { return LocalKey(bytes); }
};

// Three chats, each with an entry, details and twelve messages; among messages 1 to 12, number 7
// has a reaction and number 11 an attachment. Tests search the JSON for the exact checked_at,
// read_receipts and has_more_before texts that these values give, so changing a value here means
// changing those strings. read_receipts is false because a missing key loads as true, which keeps
// the two cases apart.
Snapshot sample_snapshot(const Uuid& me) {
  Snapshot s;
  s.me = testing::sample_me(me);
  for (std::uint32_t n = 1; n <= 3; ++n) {
    s.conversations.push_back(testing::sample_summary(n, "2024-05-0" + std::to_string(n) + "T00:00:00Z"));
    s.details.push_back(testing::sample_details(s.conversations.back()));
    CachedTimeline t{s.conversations.back().id, {}, n == 2};
    for (std::int64_t seq = 1; seq <= 12; ++seq) t.messages.push_back(testing::sample_message(t.conversation_id, seq, n));
    s.timelines.push_back(std::move(t));
  }
  s.checked_at = 1714560000;
  s.max_offline_secs = 86400;
  s.read_receipts = false;
  return s;
}

class SnapshotTest : public ::testing::Test {
 protected:
  // Must be declared before dir, which is built from it when the fixture is constructed.
  vy::testing::TempDir top;
  // The account folders in "files", as the program keeps them, so that what is set
  // aside beside it stays in the test's folder.
  const fs::path dir = top / "files";
  LocalStore store;
  Uuid alice = uuid_n(0xa1, 1);
  Uuid bob = uuid_n(0xb1, 2);
  Key key{7};
  LogCapture log;

  // Uses the fixture's key; a test that needs a wrong key calls load_snapshot itself.
  std::optional<Snapshot> load(const Uuid& who) { return load_snapshot(dir, store, who.bytes(), key); }

  // Runs SQL on alice's database under the store's lock.
  void exec(std::string_view sql) {
    auto guard = store.lock_local_db(dir, alice.bytes(), key);
    // A failed ASSERT leaves this helper only; the test that called it runs on.
    ASSERT_TRUE(guard) << guard.error().text();
    auto ran = guard->connection().exec(sql);
    ASSERT_TRUE(ran) << ran.error().message;
  }
  // Replaces the older single row. version_sql is pasted in as an SQL expression, so a test can
  // store text or a real number where an integer belongs, and as_blob chooses the type of the
  // body. It does not touch the parts of the newer layout, so the tests call it on databases where
  // no parts have been saved.
  void put_row(std::string_view version_sql, std::string_view body, bool as_blob = true) {
    auto guard = store.lock_local_db(dir, alice.bytes(), key);
    ASSERT_TRUE(guard);
    auto& db = guard->connection();
    ASSERT_TRUE(db.exec("DELETE FROM snapshot"));
    auto stmt = db.prepare(std::string("INSERT INTO snapshot (id, version, body) VALUES (1, ") +
                           std::string(version_sql) + ", ?1)");
    ASSERT_TRUE(stmt);
    if (as_blob)
      ASSERT_TRUE(stmt->bind(1, std::as_bytes(std::span(body.data(), body.size()))));
    else
      ASSERT_TRUE(stmt->bind(1, body));
    ASSERT_TRUE(stmt->run());
  }
  // Snapshot rows of either layout: the head of the parts and the older single row.
  std::int64_t rows() {
    auto guard = store.lock_local_db(dir, alice.bytes(), key);
    EXPECT_TRUE(guard);
    // The sum also shows when both layouts are present at once: after a save it must be 1, not 2.
    auto stmt = guard->connection().prepare(
        "SELECT (SELECT count(*) FROM snapshot) + (SELECT count(*) FROM snapshot_head)");
    EXPECT_TRUE(stmt && stmt->step().value_or(false));
    return stmt->column_int64(0);
  }
  // The whole JSON text from either layout, so the same comparison works before and after a save
  // turns the single row into parts. A failed read is noted and gives an empty string.
  std::string stored_body() {
    auto guard = store.lock_local_db(dir, alice.bytes(), key);
    EXPECT_TRUE(guard);
    auto text = stored_snapshot_text(guard->connection());
    EXPECT_TRUE(text);
    return text.value_or("");
  }
  // The text the writer gives for a snapshot in memory, against which stored text is compared byte
  // for byte.
  std::string body_of(const Snapshot& s) {
    json::Writer w;
    write_snapshot_json(s, w);
    return w.take();
  }
};

TEST_F(SnapshotTest, SaveAndLoadRoundTripByteForByte) {
  const Snapshot saved = sample_snapshot(alice);
  ASSERT_TRUE(store_snapshot_row(dir, store, key, saved));
  const std::string first = stored_body();
  // The save splits the snapshot into parts, so equal text shows that putting them together again
  // restores the order of the lists and every key.
  EXPECT_EQ(first, body_of(saved));
  EXPECT_TRUE(first.starts_with(R"({"version":2,"me":{"id":")")) << first.substr(0, 40);
  EXPECT_TRUE(first.ends_with(R"(,"checked_at":1714560000,"max_offline_secs":86400,"read_receipts":false})"));

  auto loaded = load(alice);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, saved);
  // Saved again, the loaded copy gives the same bytes.
  ASSERT_TRUE(store_snapshot_row(dir, store, key, *loaded));
  EXPECT_EQ(stored_body(), first);
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(log.count(std::string(kOutOfDate)), 0u);
}

// A file the older layout wrote (version 2: the whole body in the one row of
// `snapshot`, a rollback journal) is read whole after the migrations; its first save
// stores the parts and drops the old row, and what loads is unchanged.
TEST_F(SnapshotTest, AFileOfTheOlderLayoutIsReadWholeAndSavedInParts) {
  const Snapshot saved = sample_snapshot(alice);
  {
    auto guard = store.lock_local_db(dir, alice.bytes(), key);
    ASSERT_TRUE(guard);
    auto& db = guard->connection();
    // Takes the file back to version 2 so that the next open runs the later migrations. SQLite
    // drops a trigger with the table it is on, not with a table it writes to, so triggers that
    // feed the dropped tables are dropped by name.
    ASSERT_TRUE(db.exec("DROP TABLE snapshot_head; DROP TABLE snapshot_part;"
                        "DROP TRIGGER e2e_message_order_ai; DROP TABLE e2e_message_order;"
                        "DROP TRIGGER e2e_message_files_ai; DROP TRIGGER e2e_message_files_au;"
                        "DROP TRIGGER e2e_message_files_ad; DROP TABLE e2e_message_files; DROP TABLE e2e_message_files_block;"
                        "DROP TABLE kept_file_send; DROP TABLE kept_file_send_file;"
                        "PRAGMA user_version = 2; PRAGMA journal_mode = DELETE;"));
    auto stmt = db.prepare("INSERT INTO snapshot (id, version, body) VALUES (1, ?1, ?2)\n"
                           "        ON CONFLICT (id) DO UPDATE SET version = excluded.version, body = excluded.body");
    const std::string body = body_of(saved);
    ASSERT_TRUE(stmt && stmt->bind_all(std::int64_t{2}, std::as_bytes(std::span(body.data(), body.size()))));
    ASSERT_TRUE(stmt->run());
  }
  // The store reuses an open connection for the same account and key; without this close the load
  // would not open the file again and no migration would run.
  store.close_local_db_for(alice.bytes());
  EXPECT_FALSE(fs::exists(local_db_path(dir, alice.bytes()).string() + "-wal"));

  auto loaded = load(alice);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, saved);
  EXPECT_EQ(stored_body(), body_of(saved));
  ASSERT_TRUE(store_snapshot_row(dir, store, key, *loaded));
  auto count = [&](std::string_view sql) {
    auto guard = store.lock_local_db(dir, alice.bytes(), key);
    auto stmt = guard->connection().prepare(sql);
    EXPECT_TRUE(stmt && stmt->step().value_or(false));
    return stmt->column_int64(0);
  };
  EXPECT_EQ(count("SELECT count(*) FROM snapshot"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM snapshot_head"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM snapshot_part"), 9);  // three chats, three lists
  EXPECT_EQ(stored_body(), body_of(saved));
  // Closing makes the last load read the parts from a newly opened file.
  store.close_local_db_for(alice.bytes());
  auto again = load(alice);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, saved);
  EXPECT_EQ(log.count(std::string(kOutOfDate)), 0u);
}

// A save rewrites the parts that changed and drops those that left; the rest keep
// their rows as they were.
TEST_F(SnapshotTest, ASaveRewritesOnlyThePartsThatChanged) {
  Snapshot s = sample_snapshot(alice);
  ASSERT_TRUE(store_snapshot_row(dir, store, key, s));
  // Every insert, update and delete of a part, noted by triggers of this connection.
  exec("CREATE TEMP TABLE touched (part TEXT);"
       "CREATE TEMP TRIGGER part_in AFTER INSERT ON main.snapshot_part BEGIN "
       "  INSERT INTO touched VALUES (new.list || ':' || hex(new.conversation_id)); END;"
       "CREATE TEMP TRIGGER part_up AFTER UPDATE ON main.snapshot_part BEGIN "
       "  INSERT INTO touched VALUES (new.list || ':' || hex(new.conversation_id)); END;"
       "CREATE TEMP TRIGGER part_out AFTER DELETE ON main.snapshot_part BEGIN "
       "  INSERT INTO touched VALUES (old.list || ':' || hex(old.conversation_id)); END;");
  // Applies a change to s, saves it and returns how many distinct parts the save touched; a part
  // deleted and inserted again counts once. The temporary table and triggers live on one
  // connection, so nothing may close alice's database between the steps. The text is read through
  // the guard already held, since stored_body() would ask for the lock again.
  auto changes = [&](auto&& change) {
    exec("DELETE FROM touched");
    change();
    EXPECT_TRUE(store_snapshot_row(dir, store, key, s));
    auto guard = store.lock_local_db(dir, alice.bytes(), key);
    auto stmt = guard->connection().prepare("SELECT count(DISTINCT part) FROM touched");
    EXPECT_TRUE(stmt && stmt->step().value_or(false));
    const auto touched = stmt->column_int64(0);
    auto body = stored_snapshot_text(guard->connection());
    EXPECT_EQ(body, body_of(s));
    return touched;
  };
  // A new message in chat 2: its timeline and its entry; the order alone moves no part.
  EXPECT_EQ(changes([&] {
              s.timelines[1].messages.push_back(testing::sample_message(s.timelines[1].conversation_id, 13, 2));
              s.conversations[1].last_seq = 13;
              // Brings chat 2 to the front, giving the order 2, 1, 3. The two parts counted come
              // from the new message and the new last_seq, none from the move.
              std::rotate(s.conversations.begin(), s.conversations.begin() + 1, s.conversations.begin() + 2);
            }),
            2);
  // The time of the check is stored outside the parts, so a save that changes nothing else
  // rewrites none of them.
  EXPECT_EQ(changes([&] { s.checked_at += 60; }), 0);
  EXPECT_EQ(changes([&] { std::swap(s.details[0], s.details[2]); }), 0);
  // A chat that leaves the lists takes its rows with it.
  EXPECT_EQ(changes([&] {
              // The earlier moves left the lists with different ends: entries 2, 1, 3, details 3,
              // 2, 1 and timelines 1, 2, 3. What goes is the entry and timeline of chat 3 and the
              // details of chat 1, three parts of nine; the next step removes the other six.
              s.conversations.pop_back();
              s.details.pop_back();
              s.timelines.pop_back();
            }),
            3);
  EXPECT_EQ(changes([&] {
              s.conversations.clear();
              s.details.clear();
              s.timelines.clear();
            }),
            6);
  // A snapshot with empty lists is still a snapshot: it loads as one, not as none.
  auto loaded = load(alice);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, s);
}

TEST_F(SnapshotTest, RowsThatCannotBeUsed) {
  const std::string good = body_of(sample_snapshot(alice));
  // Cuts the first occurrence of an exact piece of JSON. The check fails if the writer no longer
  // spells it that way, so a case cannot pass on an unchanged body.
  auto without = [&](std::string_view key_and_value) {
    std::string s = good;
    const auto at = s.find(key_and_value);
    EXPECT_NE(at, std::string::npos) << key_and_value;
    s.erase(at, key_and_value.size());
    return s;
  };
  std::string foreign = body_of(sample_snapshot(bob));
  std::string version1 = good;
  version1.replace(version1.find(R"("version":2)"), 11, R"("version":1)");
  std::string no_more_before = good;
  // The first match is in chat 1's timeline and the others keep the key, so one incomplete
  // timeline is enough to refuse the whole snapshot.
  no_more_before.replace(no_more_before.find(R"(,"has_more_before":false)"), 24, "");

  // One bad row and what the load must do with it. A whole-number version other than 2 is dropped
  // without the out-of-date line; a column of the wrong type or range leaves the row in place; a
  // body that is read but refused is dropped and logged.
  struct Case {
    std::string name;
    std::string version_sql;
    std::string body;
    bool blob;
    bool logged;     // "out of date"
    bool row_stays;
  };
  // 4294967298 is 2^32 + 2 and would become 2 if cut to 32 bits, as 2.5 would if cut to a whole
  // number; both must be refused, not taken for version 2.
  const Case cases[] = {
      {"column version 1", "1", good, true, false, false},
      {"column version 3", "3", good, true, false, false},
      {"column version as text", "'two'", good, true, false, true},
      {"column version as a real", "2.5", good, true, false, true},
      {"column version past 32 bits", "4294967298", good, true, false, true},
      {"body as text", "2", good, false, false, true},
      {"no JSON", "2", "not json", true, true, false},
      {"text after the value", "2", good + " x", true, true, false},
      {"no checked_at", "2", without(R"(,"checked_at":1714560000)"), true, true, false},
      {"body version 1", "2", version1, true, true, false},
      {"another account's", "2", foreign, true, true, false},
      {"timeline without has_more_before", "2", no_more_before, true, true, false},
      {"empty body", "2", "", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so lines logged by earlier cases are not counted; put_row
    // likewise clears the row an earlier case left.
    LogCapture here;
    put_row(c.version_sql, c.body, c.blob);
    EXPECT_FALSE(load(alice));
    EXPECT_EQ(here.count(std::string(kOutOfDate)), c.logged ? 1u : 0u);
    EXPECT_EQ(rows(), c.row_stays ? 1 : 0);
  }
}

TEST_F(SnapshotTest, NoRowGivesNoneAndLogsNothing) {
  EXPECT_FALSE(load(alice));
  // Checks for any line from the two targets, not just the out-of-date one.
  EXPECT_EQ(log.size(), 0u);
}

TEST_F(SnapshotTest, OptionalAndUnknownKeysAndTheArrayForm) {
  const Snapshot s = sample_snapshot(alice);
  std::string body = body_of(s);
  // Swaps a known optional key for an unknown nested one in a single step. The sample holds false,
  // so the true found below can only be the default.
  body.replace(body.find(R"(,"read_receipts":false)"), 22, R"(,"later":{"x":[1,2]})");
  put_row("2", body);
  auto loaded = load(alice);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->read_receipts);
  EXPECT_EQ(loaded->conversations, s.conversations);

  // Seven values in key order; read_receipts then true.
  const std::string array = "[2," + json::write_text(s.me) + "," + json::write_text(s.conversations) + "," +
                            json::write_text(s.details) + "," + json::write_text(s.timelines) + ",5,0]";
  put_row("2", array);
  auto positional = load(alice);
  ASSERT_TRUE(positional);
  EXPECT_TRUE(positional->read_receipts);
  EXPECT_EQ(positional->checked_at, 5);
  EXPECT_EQ(positional->max_offline_secs, 0u);
}

TEST_F(SnapshotTest, AnUnusableSnapshotLeavesTheRestOfTheDatabaseWhole) {
  // The insert also fills the full-text index, so the search below shows that dropping the
  // snapshot left both the message and its index alone.
  exec("INSERT INTO e2e_message (id, conversation_id, seq, sender, created_at_ms, body, search_key) "
       "VALUES ('m1', 'c1', 1, 's', 0, x'00', 'kept history')");
  put_row("2", body_of(sample_snapshot(bob)));
  EXPECT_FALSE(load(alice));
  EXPECT_EQ(rows(), 0);
  {
    auto guard = store.lock_local_db(dir, alice.bytes(), key);
    ASSERT_TRUE(guard);
    auto stmt = guard->connection().prepare(
        "SELECT count(*) FROM e2e_message_fts WHERE e2e_message_fts MATCH 'history'");
    ASSERT_TRUE(stmt && stmt->step().value_or(false));
    EXPECT_EQ(stmt->column_int64(0), 1);
  }
  // The next save and load work on the same file.
  ASSERT_TRUE(store_snapshot_row(dir, store, key, sample_snapshot(alice)));
  EXPECT_TRUE(load(alice));
}

TEST_F(SnapshotTest, ADatabaseThatDoesNotOpenWithTheKeyIsReplaced) {
  ASSERT_TRUE(store_snapshot_row(dir, store, key, sample_snapshot(alice)));
  store.close_local_db_for(alice.bytes());
  EXPECT_FALSE(load_snapshot(dir, store, alice.bytes(), Key(99)));
  EXPECT_EQ(log.count("local database unreadable; starting a new one"), 1u);
  // A fresh, empty database under the new key.
  EXPECT_FALSE(load_snapshot(dir, store, alice.bytes(), Key(99)));

  // A file that is no database at all.
  const fs::path path = local_db_path(dir, bob.bytes());
  // The store has not opened bob's database yet, so his folder has to be made by hand.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(8192, '\x5a');
  EXPECT_FALSE(load(bob));
  // One line for alice's file and one for bob's: the second load with Key(99) added none, as it
  // found the new database already in place.
  EXPECT_EQ(log.count("local database unreadable; starting a new one"), 2u);
}

TEST_F(SnapshotTest, SavingSwitchesTheStoreToTheSnapshotsAccount) {
  // With bob's database open, the save has to open alice's, whose id it takes from the snapshot's
  // me; that opening is what removes the leftover copy.
  ASSERT_TRUE(store.lock_local_db(dir, bob.bytes(), key));
  const fs::path legacy = legacy_local_copy_path(dir, alice.bytes());
  fs::create_directories(legacy.parent_path());
  std::ofstream(legacy) << "old";
  ASSERT_TRUE(store_snapshot_row(dir, store, key, sample_snapshot(alice)));
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_TRUE(load(alice));
  EXPECT_FALSE(load(bob));  // bob's own database has no row
}

}  // namespace
}  // namespace murmelo::core
