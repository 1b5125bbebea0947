// The open thread view kept in step with new and changed messages.

#include "chat/threads/open_thread.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "chat_records.h"

namespace murmelo::core {
namespace {

using test::id_of;

const Uuid kChat = id_of(0xc0, 1);
const Uuid kMe = id_of(0xa0, 1);
const Uuid kBob = id_of(0xa0, 2);

Message msg(std::int64_t seq, const Uuid& sender, std::optional<std::int64_t> root = std::nullopt, std::int64_t rev = 0) {
  Message m;
  m.id = id_of(0xe0, static_cast<std::uint8_t>(seq));
  m.conversation_id = kChat;
  m.seq = seq;
  m.rev = rev;
  m.sender_id = sender;
  m.created_at = "2024-05-01T10:00:00Z";
  if (root) m.thread_root_id = id_of(0xe0, static_cast<std::uint8_t>(*root));
  return m;
}

class OpenThreadTest : public ::testing::Test {
 protected:
  OpenThreadTest() {
    state.own_user_id = kMe;
    Message root = msg(5, kBob, std::nullopt, 3);
    root.thread = ThreadSummary{};
    root.thread->reply_count = 1;
    root.thread->following = false;
    root.thread->last_read_seq = 6;
    OpenThread t;
    t.root = root;
    t.replies[6] = msg(6, kBob, 5, 1);
    t.last_read_seq = 6;
    state.open_thread = t;
    HistoryWindow w;
    w.messages[5] = root;
    state.windows[kChat] = w;
  }
  void apply(const Message& m) { apply_to_open_thread(parts.outlet(), state, m); }
  std::vector<events::Thread> threads() { return parts.sink.of<events::Thread>(); }

  ChatState state;
  test::OutletParts parts;
};

TEST_F(OpenThreadTest, AnOwnReplyFollowsAndReads) {
  apply(msg(9, kMe, 5));
  const auto& t = *state.open_thread;
  EXPECT_TRUE(t.following);
  EXPECT_EQ(t.last_read_seq, 9);
  EXPECT_EQ(t.root.thread->following, true);
  EXPECT_EQ(t.root.thread->last_read_seq, 9);
  EXPECT_EQ(state.windows.at(kChat).messages.at(5).thread->last_read_seq, 9);
  EXPECT_TRUE(state.thread_follow.at(id_of(0xe0, 5)));
  ASSERT_EQ(threads().size(), 1u);
  EXPECT_EQ(threads()[0].messages.size(), 1u);
  EXPECT_TRUE(threads()[0].following);
  EXPECT_EQ(threads()[0].last_read_seq, 9);
  EXPECT_EQ(threads()[0].conversation_id, kChat);
}

TEST_F(OpenThreadTest, AnOwnReplyInAThreadThatIsNotOpen) {
  Message other_root = msg(2, kBob, std::nullopt);
  other_root.thread = ThreadSummary{};
  state.windows.at(kChat).messages[2] = other_root;
  apply(msg(8, kMe, 2));
  EXPECT_TRUE(state.thread_follow.at(id_of(0xe0, 2)));
  EXPECT_EQ(state.windows.at(kChat).messages.at(2).thread->last_read_seq, 8);
  EXPECT_FALSE(state.open_thread->following);
  EXPECT_TRUE(threads().empty());
}

TEST_F(OpenThreadTest, RepliesOfOthers) {
  apply(msg(7, kBob, 5));
  ASSERT_EQ(threads().size(), 1u);
  EXPECT_TRUE(state.open_thread->replies.contains(7));
  EXPECT_EQ(state.open_thread->last_read_seq, 6);  // only own replies read on

  apply(msg(6, kBob, 5, 0));  // older than the held reply
  EXPECT_EQ(threads().size(), 1u);
  apply(msg(6, kBob, 5, 1));  // the same rev replaces
  EXPECT_EQ(threads().size(), 2u);

  state.open_thread->has_more_after = true;  // the view shows an older part
  apply(msg(8, kBob, 5));
  EXPECT_FALSE(state.open_thread->replies.contains(8));
  EXPECT_EQ(threads().size(), 2u);

  apply(msg(9, kBob, 3));  // another thread
  apply(msg(10, kBob));    // the chat itself
  EXPECT_EQ(threads().size(), 2u);
}

TEST_F(OpenThreadTest, TheRootReplacedByANewerCopy) {
  Message older = msg(5, kBob, std::nullopt, 2);
  older.body = "older";
  apply(older);
  EXPECT_TRUE(threads().empty());
  Message newer = msg(5, kBob, std::nullopt, 3);
  newer.body = "edited";
  apply(newer);
  ASSERT_EQ(threads().size(), 1u);
  EXPECT_TRUE(threads()[0].messages.empty());
  EXPECT_EQ(boost::json::parse(threads()[0].root.json).at("body"), "edited");
  EXPECT_EQ(state.open_thread->root.body, "edited");
}

TEST_F(OpenThreadTest, NoOpenThread) {
  state.open_thread.reset();
  apply(msg(7, kBob, 5));
  EXPECT_TRUE(threads().empty());
}

}  // namespace
}  // namespace murmelo::core
