/*
 * Checks how messages are inserted, edited, wiped, listed and exported in the local database, how
 * a stored row becomes a message, and how a running history transfer tracks its deadline and
 * progress. The database tests use the shared fixture and mix the row functions with raw SQL,
 * which sets up states such as hidden rows or clear marks directly. Statements that write through
 * scalar end in RETURNING, because that helper reads the first column of a result row.
 */
#include "history_store/rows.h"

#include <gtest/gtest.h>

#include <limits>

#include "history_store/export.h"
#include "history_fixture.h"

namespace murmelo::core {
namespace {

using testing::HistoryFixture;
using testing::test_uuid;

// Used as an upper bound that lets every row through, so a read starts at the newest one.
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

using RowsTest = HistoryFixture;

TEST_F(RowsTest, InsertsOnceAndReadsTheRowBack) {
  auto a = account();
  auto m = new_message(1, 5);
  ASSERT_EQ(insert_local_message(a, m), true);
  // A repeated id is reported as false, not as an error. The index count below also shows that the
  // second try added no further search entry.
  EXPECT_EQ(insert_local_message(a, m), false);
  auto row = local_message_by_id(a, m.id);
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->seq, 5);
  EXPECT_EQ((*row)->conversation_id, chat);
  EXPECT_EQ(std::string((*row)->body->begin(), (*row)->body->end()), m.body);
  EXPECT_FALSE((*row)->deleted);
  EXPECT_EQ(scalar("SELECT count(*) FROM e2e_message_fts WHERE e2e_message_fts MATCH 'hello'"), 1);
  // A missing row is a successful read with an empty inner value, which keeps it apart from a
  // failed read.
  auto none = local_message_by_id(a, test_uuid(0xe0, 99));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(RowsTest, ClearedSequenceAndTombstoneRefuseTheInsert) {
  auto a = account();
  // The mark is inclusive: with 10 stored, seq 10 is refused and seq 11 is accepted.
  ASSERT_EQ(scalar("INSERT INTO e2e_cleared VALUES ('" + chat.to_string() + "', 10) RETURNING seq"), 10);
  EXPECT_EQ(insert_local_message(a, new_message(1, 10)), false);
  EXPECT_EQ(insert_local_message(a, new_message(2, 11)), true);
  scalar("INSERT INTO e2e_message (id, conversation_id, seq, sender, created_at_ms, body, deleted, hidden) VALUES ('" +
         test_uuid(0xe0, 3).to_string() + "', '" + chat.to_string() + "', 0, '', 0, NULL, 1, 1) RETURNING n");
  // Seq 20 lies above the mark of 10, so the refusal comes from the tombstone with the same id.
  EXPECT_EQ(insert_local_message(a, new_message(3, 20)), false);
  auto row = local_message_by_id(a, test_uuid(0xe0, 3));
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->seq, 0);
  EXPECT_FALSE((*row)->body);
}

TEST_F(RowsTest, UpdatesOnlyNewerChangesOfLiveRows) {
  auto a = account();
  auto m = new_message(1, 5);
  ASSERT_EQ(insert_local_message(a, m), true);
  // The number after the id orders the changes. The row starts at 5, taken from its seq, so
  // another 5 is not newer and is refused, while 6 and then 7 go through.
  EXPECT_EQ(update_local_body(a, m.id, 5, R"({"text":"same"})", std::string("same")), false);
  EXPECT_EQ(update_local_body(a, m.id, 6, R"({"text":"bye"})", std::string("bye")), true);
  EXPECT_EQ(text("SELECT search_key FROM e2e_message"), "bye");
  // Without a search key the body changes but the stored key stays "bye", as for a change that
  // leaves the text alone.
  EXPECT_EQ(update_local_body(a, m.id, 7, R"({"text":"bye","reactions":[]})", std::nullopt), true);
  EXPECT_EQ(text("SELECT search_key FROM e2e_message"), "bye");
  EXPECT_EQ(scalar("SELECT count(*) FROM e2e_message_fts WHERE e2e_message_fts MATCH 'hello'"), 0);
  EXPECT_EQ(update_local_body(a, test_uuid(0xe0, 9), 9, "{}", std::nullopt), false);

  EXPECT_EQ(wipe_local_body(a, m.id), true);
  EXPECT_EQ(wipe_local_body(a, m.id), false);
  // Change 99 is newer than the 7 stored, yet a wiped row takes no more edits, so a late edit
  // can't bring the text back.
  EXPECT_EQ(update_local_body(a, m.id, 99, R"({"text":"back"})", std::string("back")), false);
  auto row = local_message_by_id(a, m.id);
  EXPECT_TRUE((*row)->deleted);
  EXPECT_FALSE((*row)->body);
  EXPECT_EQ(scalar("SELECT count(*) FROM e2e_message_fts WHERE e2e_message_fts MATCH 'bye'"), 0);
}

TEST_F(RowsTest, HistoryLeavesHiddenRowsOutAndCountsEverything) {
  auto a = account();
  for (std::uint32_t i = 1; i <= 3; ++i) ASSERT_EQ(insert_local_message(a, new_message(i, i)), true);
  scalar("UPDATE e2e_message SET hidden = 1, deleted = 1 WHERE seq = 2 RETURNING n");
  // The hidden seq 2 is skipped and the rest comes in ascending order, while count_local_messages
  // still reports all 3 rows.
  auto rows = load_local_history(a, chat, kMax, 10);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].seq, 1);
  EXPECT_EQ((*rows)[1].seq, 3);
  EXPECT_EQ(count_local_messages(a), 3);
  EXPECT_TRUE(holds_visible_history(a, chat));
  scalar("UPDATE e2e_message SET hidden = 1 RETURNING n");
  EXPECT_FALSE(holds_visible_history(a, chat));
}

TEST_F(RowsTest, ARowWithAnotherKeyOrAccountReopensTheStore) {
  ASSERT_EQ(insert_local_message(account(), new_message(1, 1)), true);
  auto other = account();
  // The user changes and the key stays the same. The count of 0 shows that the open database is
  // not reused for a different account, and the 1 after it that switching back finds the first
  // account's rows intact.
  other.account.user = test_uuid(0xa0, 2);
  EXPECT_EQ(count_local_messages(other), 0);
  EXPECT_EQ(count_local_messages(account()), 1);
}

TEST(LocalRowForms, PlaceholderAndTimes) {
  const Uuid user = test_uuid(0xa0, 7);
  // There is no body and the row isn't deleted, so the message comes out as an encrypted
  // placeholder. The 1500 ms become 1.5 seconds after the epoch, without trailing zeros.
  LocalMessageRow row{test_uuid(0xe0, 1), test_uuid(0xc0, 1), 4, testing::identity_of(user), 1500, std::nullopt, false, 0};
  auto m = message_from_local_row(row);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->sender_id, user);
  EXPECT_EQ(m->kind, MessageKind::encrypted);
  EXPECT_EQ(m->created_at, "1970-01-01T00:00:01.5Z");
  EXPECT_EQ(m->client_msg_id, Uuid{});
  // The sender's user id is read out of the identity string, so a string of another form yields no
  // message at all.
  row.sender = "not an identity";
  EXPECT_FALSE(message_from_local_row(row));
}

using ExportTest = HistoryFixture;

TEST_F(ExportTest, PagesNewestFirstWithoutHiddenRows) {
  auto a = account();
  for (std::uint32_t i = 1; i <= 402; ++i) ASSERT_EQ(insert_local_message(a, new_message(i, i)), true);
  // Hiding 402 leaves 401 rows to export. Row 401 is deleted but not hidden, so it must still
  // appear, without a body.
  scalar("UPDATE e2e_message SET hidden = 1, deleted = 1, body = NULL WHERE seq = 402 RETURNING n");
  scalar("UPDATE e2e_message SET deleted = 1, body = NULL, search_key = '' WHERE seq = 401 RETURNING n");
  EXPECT_EQ(count_local_messages(a), 402);

  std::vector<std::size_t> sizes;
  std::int64_t before = kMax;
  std::vector<ExportedMessage> all;
  for (;;) {
    auto page = read_history_page(a, before);
    ASSERT_TRUE(page);
    sizes.push_back(page->rows.size());
    // Within a page the row numbers fall strictly, which also rules out duplicates.
    for (std::size_t i = 1; i < page->rows.size(); ++i) EXPECT_GT(page->rows[i - 1].first, page->rows[i].first);
    for (auto& [n, m] : page->rows) all.push_back(m);
    if (!page->next_before) break;
    // The page supplies the bound for the next read. Its absence marks the last page and ends the
    // loop.
    before = *page->next_before;
  }
  // 401 rows split into 200, 200 and 1.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{200, 200, 1}));
  EXPECT_EQ(all.front().seq, 401);
  EXPECT_TRUE(all.front().deleted);
  EXPECT_FALSE(all.front().body);
  EXPECT_EQ(all.back().seq, 1);
  EXPECT_EQ(all.back().search_key, "hello");
}

TEST_F(ExportTest, EmptyHistoryIsOneLastPage) {
  auto page = read_history_page(account(), kMax);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->rows.empty());
  EXPECT_FALSE(page->next_before);
}

TEST(HistoryMove, DeadlineStallAndProgress) {
  HistoryMoveState state;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // True sets the deadline 60 seconds after the given time, and false removes it.
  history_deadline(state, true, t0);
  EXPECT_EQ(state.read_deadline(), t0 + std::chrono::seconds(60));
  history_deadline(state, false, t0);
  EXPECT_FALSE(state.read_deadline());
  // Exactly 180 seconds of silence is still accepted; one nanosecond more counts as stalled.
  EXPECT_EQ(history_stalled_check(t0, t0 + std::chrono::seconds(180)), HistoryWait::still_coming);
  EXPECT_EQ(history_stalled_check(t0, t0 + std::chrono::seconds(180) + std::chrono::nanoseconds(1)), HistoryWait::stalled);
  // The current time lies before the last activity here. The negative gap must not be taken for a
  // long one.
  EXPECT_EQ(history_stalled_check(t0 + std::chrono::hours(1), t0), HistoryWait::still_coming);
  set_history_progress(state, 3, 9);
  EXPECT_EQ(state.read_progress(), (HistoryMoveState::Progress{3, 9}));
}

}  // namespace
}  // namespace murmelo::core
