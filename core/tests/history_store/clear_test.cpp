/*
 * Clears, repairs and reconciles stored messages in an encrypted database on disk, then checks the
 * outcome with raw SQL counts and with the row functions. The main probe is the result of an
 * insert: true means stored, false means refused by a clear mark or a tombstone. ForEverMarksTest
 * extends the counting helpers of ClearTest with a way to write marks at the int64 maximum, put
 * the file back to an older version and reopen it. Steps within a test build on the rows and marks
 * left by the steps before them, so their order matters.
 */
#include "history_store/clear.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "history_store/consistency.h"
#include "history_fixture.h"
#include "history_store/files.h"

namespace murmelo::core {
namespace {

using testing::identity_of;
using testing::test_uuid;

struct ClearTest : testing::HistoryFixture {
  Uuid other = test_uuid(0xc0, 2);
  // Counts by the hidden flag alone, so a row that is deleted but not hidden still counts. A query
  // that yields no row gives -1 from scalar, which can't be mistaken for an empty chat.
  std::int64_t visible(const Uuid& in) {
    return scalar("SELECT count(*) FROM e2e_message WHERE hidden = 0 AND conversation_id = '" + in.to_string() + "'");
  }
  // Searches the index across all chats. A test that wants one chat's matches must make sure the
  // other chats' matches are accounted for.
  std::int64_t indexed(const std::string& word) {
    return scalar("SELECT count(*) FROM e2e_message_fts WHERE e2e_message_fts MATCH '" + word + "'");
  }
};

TEST_F(ClearTest, HidingByIdTouchesOnlyThatChatAndLeavesTombstones) {
  ASSERT_EQ(insert_local_message(account(), new_message(1, 1)), true);
  auto theirs = new_message(2, 1);
  theirs.conversation_id = other;
  ASSERT_EQ(insert_local_message(account(), theirs), true);
  const Uuid never = test_uuid(0xe0, 3);
  // The three ids are a message of this chat, a message of another chat and one that was never
  // stored. The first gets hidden, the second must stay as it is because its chat differs, and the
  // third gets a new tombstone row.
  clear_local_history(account(), chat, LocalClearScope{std::vector<Uuid>{test_uuid(0xe0, 1), theirs.id, never}});
  EXPECT_EQ(visible(chat), 0);
  EXPECT_EQ(visible(other), 1);
  EXPECT_EQ(indexed("hello"), 1);
  // The outer test says the read worked, the inner one that a row was found. The tombstone carries
  // seq 0, below the 1 and up used for real messages here.
  auto tomb = local_message_by_id(account(), never);
  ASSERT_TRUE(tomb && *tomb);
  EXPECT_EQ((*tomb)->seq, 0);
  EXPECT_TRUE((*tomb)->deleted);
  // The message that was hidden before it arrived is refused for good.
  EXPECT_EQ(insert_local_message(account(), new_message(3, 9)), false);
  // The total includes hidden rows, so a second tombstone for the same id would show up as a
  // higher count.
  const auto rows = count_local_messages(account());
  clear_local_history(account(), chat, LocalClearScope{std::vector<Uuid>{never}});
  EXPECT_EQ(*count_local_messages(account()), *rows);
}

TEST_F(ClearTest, ClearingUpToKeepsTheLargestSeqAndDeletesFiles) {
  for (std::uint32_t i = 1; i <= 3; ++i) ASSERT_EQ(insert_local_message(account(), new_message(i, i)), true);
  const Uuid upload = test_uuid(0xf0, 1);
  const std::string body = R"({"text":"file","files":[{"upload":")" + upload.to_string() +
                           R"(","key":"","size":1,"sha256":"","name":"a.pdf","mime":"application/pdf"}]})";
  ASSERT_EQ(insert_local_message(account(), new_message(4, 2, "file", body)), true);
  // The path is built from the same upload id and name as the body above. Clearing has to arrive
  // at this path from the stored message to delete the file.
  auto copy = e2e_file_cache_path(dir.path(), me, "a.pdf", upload);
  ASSERT_TRUE(copy);
  std::ofstream(*copy) << "plain";
  // The bound is inclusive. Of the stored seqs 1, 2, 3 and 2, the clear takes both 2s and the 1,
  // which leaves seq 3 as the one visible message.
  clear_local_history(account(), chat, LocalClearScope{std::int64_t{2}});
  EXPECT_FALSE(std::filesystem::exists(*copy));
  EXPECT_EQ(visible(chat), 1);
  // A lower bound must not pull the mark back: it stays at 2, so an insert with seq 2 is still
  // refused while seq 4 goes in.
  clear_local_history(account(), chat, LocalClearScope{std::int64_t{1}});
  EXPECT_EQ(scalar("SELECT seq FROM e2e_cleared"), 2);
  EXPECT_EQ(insert_local_message(account(), new_message(5, 2)), false);
  EXPECT_EQ(insert_local_message(account(), new_message(6, 4)), true);
  clear_local_history(account(), chat, LocalClearScope{std::numeric_limits<std::int64_t>::max()});
  EXPECT_EQ(insert_local_message(account(), new_message(7, 1000000)), false);
  EXPECT_EQ(visible(chat), 0);
}

// Marks kept for ever by an earlier build, on a real file: each chat's mark, the rows
// stored, and the file left at the version before the repair's flag, as that build left it.
struct ForEverMarksTest : ClearTest {
  // No seq can exceed this value, so a chat with this mark refuses every numbered message until
  // the mark is lowered.
  static constexpr std::int64_t kForEver = std::numeric_limits<std::int64_t>::max();
  Uuid deleted = test_uuid(0xc0, 3), cleared_before = test_uuid(0xc0, 4), cleared_by_service = test_uuid(0xc0, 5);

  NewLocalMessage message_in(const Uuid& in, std::uint32_t n, std::int64_t seq) {
    auto m = new_message(n, seq);
    m.conversation_id = in;
    return m;
  }
  // Gives -1 for a chat without a mark, which differs from each mark used in these tests.
  std::int64_t mark(const Uuid& of) {
    return scalar("SELECT seq FROM e2e_cleared WHERE conversation_id = '" + of.to_string() + "'");
  }
  std::int64_t flagged() { return scalar("SELECT count(*) FROM meta WHERE key = 'repair_cleared_for_ever'"); }
  bool exec(const std::string& sql) {
    auto done = with_local_db(account(), [&](sqlite::Database& db) -> LocalDbResult<void> {
      if (auto r = db.exec(sql); !r) return std::unexpected(local_sqlite_error(r.error()));
      return {};
    });
    return done.has_value();
  }
  // The store closed and opened again, as the next start opens it.
  void reopen() { session.local_store->store->close_local_db_for(me.bytes()); }
  // What the earlier build left: two chats' messages wiped and marked for ever (one of
  // them deleted since), one chat cleared by the user before, on the older version.
  void written_the_old_way() {
    // The chat ends up with seqs 3 and 7, so a repair that took the lowest or first seq would give
    // 3 instead of the expected 7.
    ASSERT_EQ(insert_local_message(account(), message_in(chat, 1, 3)), true);
    ASSERT_EQ(insert_local_message(account(), message_in(chat, 2, 7)), true);
    ASSERT_EQ(insert_local_message(account(), message_in(deleted, 3, 9)), true);
    ASSERT_EQ(insert_local_message(account(), message_in(cleared_by_service, 4, 2)), true);
    // An ordinary, finite mark. The repair must tell it from the marks at kForEver and leave it at
    // 5.
    clear_local_history(account(), cleared_before, LocalClearScope{std::int64_t{5}});
    for (const Uuid& c : {chat, deleted, cleared_by_service}) clear_local_history(account(), c, LocalClearScope{kForEver});
    // Comes after all the writes and just before the reopening, because the next opening acts on
    // this number: it flags the file for repair and raises the version to kLocalDbVersion.
    ASSERT_TRUE(exec("PRAGMA user_version = 7"));
    reopen();
  }
  // Pairs each held chat with the service's clear point. The deleted chat is left out on purpose,
  // since absence from a whole list is what keeps its mark in place.
  std::vector<HeldChat> listed() { return {{chat, 0}, {cleared_before, 5}, {cleared_by_service, 40}}; }
};

TEST_F(ForEverMarksTest, AHeldChatsMarkComesDownOnceAndADeletedChatKeepsItsOwn) {
  // A mark this build writes (a chat deleted here) is never repaired: no flag.
  clear_local_history(account(), test_uuid(0xc0, 9), LocalClearScope{kForEver});
  const std::vector<HeldChat> now{{test_uuid(0xc0, 9), 0}};
  // Naming the chat in the list is not enough: without the flag the repair lowers nothing and
  // reports 0.
  EXPECT_EQ(repair_cleared_for_ever(account(), now, true), 0);
  EXPECT_EQ(mark(test_uuid(0xc0, 9)), kForEver);
  ASSERT_NO_FATAL_FAILURE(written_the_old_way());
  EXPECT_EQ(flagged(), 1) << "opened, a file with a mark kept for ever is not flagged for the repair";
  EXPECT_EQ(scalar("PRAGMA user_version"), kLocalDbVersion);
  EXPECT_EQ(insert_local_message(account(), message_in(chat, 5, 11)), false) << "the fault is not there to repair";
  const auto rows = *count_local_messages(account());

  // The result counts lowered marks. For chat the higher of stored 7 and service 0 is 7; for
  // cleared_by_service the higher of 2 and 40 is 40. The finite mark and the unlisted chat don't
  // count.
  EXPECT_EQ(repair_cleared_for_ever(account(), listed(), true), 2);
  // The highest seq the chat stored, or the service's clear point when that is higher.
  EXPECT_EQ(mark(chat), 7);
  EXPECT_EQ(mark(cleared_by_service), 40);
  EXPECT_EQ(mark(cleared_before), 5) << "a mark the user made moved";
  EXPECT_EQ(mark(deleted), kForEver) << "a deleted chat's mark moved";
  EXPECT_EQ(*count_local_messages(account()), rows) << "the repair added or deleted rows";
  EXPECT_EQ(visible(chat), 0) << "a wiped message came back";
  EXPECT_EQ(flagged(), 0);

  EXPECT_EQ(insert_local_message(account(), message_in(chat, 6, 8)), true) << "a message after the repair is dropped";
  EXPECT_EQ(insert_local_message(account(), message_in(chat, 7, 6)), false) << "what was cleared came back";
  // A seq equal to the mark is still refused, here 40 against 40.
  EXPECT_EQ(insert_local_message(account(), message_in(cleared_by_service, 8, 40)), false);
  EXPECT_EQ(insert_local_message(account(), message_in(deleted, 9, 100)), false);
  EXPECT_EQ(visible(chat), 1);

  // Once: a for-ever mark written afterwards stays, through a restart too.
  clear_local_history(account(), chat, LocalClearScope{kForEver});
  reopen();
  // The reopening must not set the flag again, otherwise this listed chat's new mark would be
  // lowered and a deletion made after the repair undone.
  EXPECT_EQ(repair_cleared_for_ever(account(), listed(), true), 0);
  EXPECT_EQ(mark(chat), kForEver);
}

TEST_F(ForEverMarksTest, AFailedOrShortRepairLeavesTheFlagAndAFailedOneChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(written_the_old_way());
  // A TEMP trigger belongs to the open connection, so the store must not be reopened before the
  // repair runs. It refuses the update of one chat only, which shows whether the other chat's
  // update is rolled back with it.
  ASSERT_TRUE(exec("CREATE TEMP TRIGGER refuse_repair BEFORE UPDATE ON e2e_cleared WHEN old.conversation_id = '" +
                   cleared_by_service.to_string() + "' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  EXPECT_FALSE(repair_cleared_for_ever(account(), listed(), true));
  EXPECT_EQ(mark(chat), kForEver) << "a failed repair kept part of its work";
  EXPECT_EQ(mark(cleared_by_service), kForEver);
  EXPECT_EQ(flagged(), 1) << "a failed repair counts as done";
  ASSERT_TRUE(exec("DROP TRIGGER refuse_repair"));

  // A list cut short lowers what it holds and leaves the rest for a whole one.
  const std::vector<HeldChat> first{{chat, 0}};
  // The last argument says whether the list is whole. With false the flag stays, so chats missing
  // from this list get their turn later.
  EXPECT_EQ(repair_cleared_for_ever(account(), first, false), 1);
  EXPECT_EQ(mark(chat), 7);
  EXPECT_EQ(flagged(), 1);
  // Returns 1 because chat already stands at 7 from the short run, which leaves cleared_by_service
  // as the one mark to lower.
  EXPECT_EQ(repair_cleared_for_ever(account(), listed(), true), 1);
  EXPECT_EQ(mark(cleared_by_service), 40);
  EXPECT_EQ(mark(deleted), kForEver);
  EXPECT_EQ(flagged(), 0);
}

TEST_F(ClearTest, ConsistencyFillsAndReconcilesDeletions) {
  const Uuid them = test_uuid(0xa0, 2);
  auto m = new_message(1, 3, "hi",
                       R"({"text":"hi","files":[{"upload":")" + test_uuid(0xf0, 1).to_string() +
                           R"(","key":"","size":5,"sha256":"AAE=","name":"v.ogg","mime":"audio/ogg"}],"voice":true})");
  ASSERT_EQ(insert_local_message(account(), m), true);
  Message served;
  served.id = m.id;
  served.conversation_id = chat;
  served.sender_id = me;
  served.kind = MessageKind::encrypted;
  served.created_at = "2026-12-27T10:00:00Z";
  // The check changes the message it is given, so each case starts from a fresh copy of the served
  // one.
  Message filled = served;
  check_local_consistency(account(), filled);
  // The served kind is replaced by what the stored body says: its voice flag turns both the
  // message and its attachment into voice.
  EXPECT_EQ(filled.kind, MessageKind::voice);
  ASSERT_EQ(filled.attachments.size(), 1u);
  EXPECT_EQ(filled.attachments[0].kind, AttachmentKind::voice);
  // The body holds the hash in base64 and the message holds it in hex: "AAE=" is the two bytes 00
  // and 01.
  EXPECT_EQ(filled.attachments[0].sha256, std::optional<std::string>("0001"));
  EXPECT_TRUE(filled.attachments[0].encrypted);
  EXPECT_EQ(filled.attachment, filled.attachments[0]);
  // Counted from the stored row's time, not the served created_at: seq 3 gives 3000 ms, and 30
  // minutes more is 00:30:03.
  EXPECT_EQ(filled.editable_until, std::optional<std::string>("1970-01-01T00:30:03Z"));

  Message stranger = served;
  // A sender that doesn't match the stored row keeps the content from being filled in, although
  // the id is the same.
  stranger.sender_id = them;
  check_local_consistency(account(), stranger);
  EXPECT_EQ(stranger.kind, MessageKind::encrypted);

  Message gone = served;
  gone.deleted_at = "2026-12-27T11:00:00Z";
  // Wipes the local row as well, so this case has to follow those that read the stored body.
  check_local_consistency(account(), gone);
  EXPECT_FALSE(gone.body);
  auto row = local_message_by_id(account(), m.id);
  EXPECT_TRUE((*row)->deleted);
  Message later = served;
  check_local_consistency(account(), later);
  // The server's copy shows no deletion this time, but the local one wins. The message's own
  // created_at serves as the time of deletion.
  EXPECT_EQ(later.deleted_at, std::optional<std::string>(served.created_at));
  EXPECT_EQ(later.kind, MessageKind::text);
}

}  // namespace
}  // namespace murmelo::core
