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
  std::int64_t visible(const Uuid& in) {
    return scalar("SELECT count(*) FROM e2e_message WHERE hidden = 0 AND conversation_id = '" + in.to_string() + "'");
  }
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
  clear_local_history(account(), chat, LocalClearScope{std::vector<Uuid>{test_uuid(0xe0, 1), theirs.id, never}});
  EXPECT_EQ(visible(chat), 0);
  EXPECT_EQ(visible(other), 1);
  EXPECT_EQ(indexed("hello"), 1);
  auto tomb = local_message_by_id(account(), never);
  ASSERT_TRUE(tomb && *tomb);
  EXPECT_EQ((*tomb)->seq, 0);
  EXPECT_TRUE((*tomb)->deleted);
  // The message that was hidden before it arrived is refused for good.
  EXPECT_EQ(insert_local_message(account(), new_message(3, 9)), false);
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
  auto copy = e2e_file_cache_path(dir.path(), me, "a.pdf", upload);
  ASSERT_TRUE(copy);
  std::ofstream(*copy) << "plain";
  clear_local_history(account(), chat, LocalClearScope{std::int64_t{2}});
  EXPECT_FALSE(std::filesystem::exists(*copy));
  EXPECT_EQ(visible(chat), 1);
  clear_local_history(account(), chat, LocalClearScope{std::int64_t{1}});
  EXPECT_EQ(scalar("SELECT seq FROM e2e_cleared"), 2);
  EXPECT_EQ(insert_local_message(account(), new_message(5, 2)), false);
  EXPECT_EQ(insert_local_message(account(), new_message(6, 4)), true);
  clear_local_history(account(), chat, LocalClearScope{std::numeric_limits<std::int64_t>::max()});
  EXPECT_EQ(insert_local_message(account(), new_message(7, 1000000)), false);
  EXPECT_EQ(visible(chat), 0);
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
  Message filled = served;
  check_local_consistency(account(), filled);
  EXPECT_EQ(filled.kind, MessageKind::voice);
  ASSERT_EQ(filled.attachments.size(), 1u);
  EXPECT_EQ(filled.attachments[0].kind, AttachmentKind::voice);
  EXPECT_EQ(filled.attachments[0].sha256, std::optional<std::string>("0001"));
  EXPECT_TRUE(filled.attachments[0].encrypted);
  EXPECT_EQ(filled.attachment, filled.attachments[0]);
  EXPECT_EQ(filled.editable_until, std::optional<std::string>("1970-01-01T00:30:03Z"));

  Message stranger = served;
  stranger.sender_id = them;
  check_local_consistency(account(), stranger);
  EXPECT_EQ(stranger.kind, MessageKind::encrypted);

  Message gone = served;
  gone.deleted_at = "2026-12-27T11:00:00Z";
  check_local_consistency(account(), gone);
  EXPECT_FALSE(gone.body);
  auto row = local_message_by_id(account(), m.id);
  EXPECT_TRUE((*row)->deleted);
  Message later = served;
  check_local_consistency(account(), later);
  EXPECT_EQ(later.deleted_at, std::optional<std::string>(served.created_at));
  EXPECT_EQ(later.kind, MessageKind::text);
}

}  // namespace
}  // namespace murmelo::core
