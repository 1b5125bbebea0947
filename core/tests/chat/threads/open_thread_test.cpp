// The open thread view kept in step with new and changed messages.

#include "chat/threads/open_thread.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace murmelo::core {
namespace {

Uuid uid(std::uint8_t kind, std::uint8_t n) {
  std::array<std::uint8_t, 16> b{};
  b[0] = kind;
  b[6] = 0x40;
  b[8] = 0x80;
  b[15] = n;
  return Uuid(b);
}

class Sink : public EventSink {
 public:
  void handle_chat_event(ChatEvent event) override { events.push_back(std::get<events::Thread>(std::move(event))); }
  std::vector<events::Thread> events;
};

const Uuid kChat = uid(0xc0, 1);
const Uuid kMe = uid(0xa0, 1);
const Uuid kBob = uid(0xa0, 2);

Message msg(std::int64_t seq, const Uuid& sender, std::optional<std::int64_t> root = std::nullopt, std::int64_t rev = 0) {
  Message m;
  m.id = uid(0xe0, static_cast<std::uint8_t>(seq));
  m.conversation_id = kChat;
  m.seq = seq;
  m.rev = rev;
  m.sender_id = sender;
  m.created_at = "2024-05-01T10:00:00Z";
  if (root) m.thread_root_id = uid(0xe0, static_cast<std::uint8_t>(*root));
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
  void apply(const Message& m) { apply_to_open_thread(out(), state, m); }
  ChatOutlet out() {
    return ChatOutlet{.sink = &sink, .bookkeeping = bookkeeping, .local_copy_dirty = dirty, .attachment_index = index,
                      .local_history = nullptr};
  }

  ChatState state;
  Sink sink;
  EventBookkeeping bookkeeping;
  std::atomic<bool> dirty{false};
  AttachmentIndex index;
};

TEST_F(OpenThreadTest, AnOwnReplyFollowsAndReads) {
  apply(msg(9, kMe, 5));
  const auto& t = *state.open_thread;
  EXPECT_TRUE(t.following);
  EXPECT_EQ(t.last_read_seq, 9);
  EXPECT_EQ(t.root.thread->following, true);
  EXPECT_EQ(t.root.thread->last_read_seq, 9);
  EXPECT_EQ(state.windows.at(kChat).messages.at(5).thread->last_read_seq, 9);
  EXPECT_TRUE(state.thread_follow.at(uid(0xe0, 5)));
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0].messages.size(), 1u);
  EXPECT_TRUE(sink.events[0].following);
  EXPECT_EQ(sink.events[0].last_read_seq, 9);
  EXPECT_EQ(sink.events[0].conversation_id, kChat);
}

TEST_F(OpenThreadTest, AnOwnReplyInAThreadThatIsNotOpen) {
  Message other_root = msg(2, kBob, std::nullopt);
  other_root.thread = ThreadSummary{};
  state.windows.at(kChat).messages[2] = other_root;
  apply(msg(8, kMe, 2));
  EXPECT_TRUE(state.thread_follow.at(uid(0xe0, 2)));
  EXPECT_EQ(state.windows.at(kChat).messages.at(2).thread->last_read_seq, 8);
  EXPECT_FALSE(state.open_thread->following);
  EXPECT_TRUE(sink.events.empty());
}

TEST_F(OpenThreadTest, RepliesOfOthers) {
  apply(msg(7, kBob, 5));
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_TRUE(state.open_thread->replies.contains(7));
  EXPECT_EQ(state.open_thread->last_read_seq, 6);  // only own replies read on

  apply(msg(6, kBob, 5, 0));  // older than the held reply
  EXPECT_EQ(sink.events.size(), 1u);
  apply(msg(6, kBob, 5, 1));  // the same rev replaces
  EXPECT_EQ(sink.events.size(), 2u);

  state.open_thread->has_more_after = true;  // the view shows an older part
  apply(msg(8, kBob, 5));
  EXPECT_FALSE(state.open_thread->replies.contains(8));
  EXPECT_EQ(sink.events.size(), 2u);

  apply(msg(9, kBob, 3));  // another thread
  apply(msg(10, kBob));    // the chat itself
  EXPECT_EQ(sink.events.size(), 2u);
}

TEST_F(OpenThreadTest, TheRootReplacedByANewerCopy) {
  Message older = msg(5, kBob, std::nullopt, 2);
  older.body = "older";
  apply(older);
  EXPECT_TRUE(sink.events.empty());
  Message newer = msg(5, kBob, std::nullopt, 3);
  newer.body = "edited";
  apply(newer);
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_TRUE(sink.events[0].messages.empty());
  EXPECT_EQ(boost::json::parse(sink.events[0].root.json).at("body"), "edited");
  EXPECT_EQ(state.open_thread->root.body, "edited");
}

TEST_F(OpenThreadTest, NoOpenThread) {
  state.open_thread.reset();
  apply(msg(7, kBob, 5));
  EXPECT_TRUE(sink.events.empty());
}

}  // namespace
}  // namespace murmelo::core
