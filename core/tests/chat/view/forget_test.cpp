// Forgetting a conversation: every part of the chat state that names it, the uploads
// of its pending sends, its attachments' cached files (also those found only through
// a ".chat" file), the event, and the local copy written at once.

#include "chat/forget/forget.h"

#include "view_fixture.h"

namespace murmelo::core::test {
namespace {

namespace fs = std::filesystem;

// fill() writes c1 into the many parts of the state that can name a chat and gives c2 a smaller
// share, so a test can see both what goes and what must stay. The four attachment ids differ in
// how they can be found: through a window, through a pin, through a file on disk alone, or as
// belonging to the other chat.
class ForgetTest : public ViewFixture {
 protected:
  Uuid c1 = id_of(0xc1, 1), c2 = id_of(0xc1, 2);
  Uuid a_window = id_of(0xaa, 1), a_pinned = id_of(0xaa, 2), a_file_only = id_of(0xaa, 3), a_other = id_of(0xaa, 4);

  Message with_file(const Uuid& chat, std::int64_t seq, const Uuid& file) {
    Message m = message(chat, seq, bob_id);
    m.attachments.push_back(attachment(file));
    return m;
  }
  PendingMessage pending(const Uuid& chat, std::uint32_t n) {
    PendingMessage p;
    p.client_msg_id = id_of(0xd0, n);
    p.conversation_id = chat;
    return p;
  }
  void fill() {
    with_state([&](ChatState& s) {
      s.summaries[c1] = summary(c1);
      s.summaries[c2] = summary(c2);
      s.windows[c1].messages[1] = with_file(c1, 1, a_window);
      s.windows[c1].messages[2] = with_file(c1, 2, a_pinned);
      s.pins[c1] = {with_file(c1, 2, a_pinned)};
      s.windows[c2].messages[1] = with_file(c2, 1, a_other);
      s.details[c1].id = c1;
      s.scheduled_messages[c1] = {};
      s.restored_windows = {c1, c2};
      s.draft_generations[c1] = 3;
      s.pending = {pending(c1, 1), pending(c2, 2), pending(c1, 3)};
      // Upload batches are keyed by the client_msg_id of a send, not by the chat. Those of c1 can
      // be found only through its pending sends 1 and 3, so they must be looked up before these
      // are dropped.
      s.upload_batches[id_of(0xd0, 1)] = {};
      s.upload_batches[id_of(0xd0, 3)] = {};
      s.open_conversation = c1;
      // a_pinned is left out of this map, so its cached files have to be found through the
      // messages that carry it.
      s.attachment_conversations = {{a_window, c1}, {a_other, c2}};
      s.cleared_through[c1] = 4;
      s.own_user_id = ann_id;
      return 0;
    });
  }
};

TEST_F(ForgetTest, EveryPartNamingTheChatGoesAndTheOthersStay) {
  fill();
  with_state([&](ChatState& s) {
    s.open_thread = OpenThread{.root = message(c2, 5, bob_id)};
    return 0;
  });
  run(forget_conversation(chat(), c1));
  with_state([&](ChatState& s) {
    EXPECT_FALSE(s.summaries.contains(c1));
    EXPECT_FALSE(s.windows.contains(c1));
    EXPECT_FALSE(s.pins.contains(c1));
    EXPECT_FALSE(s.details.contains(c1));
    EXPECT_FALSE(s.scheduled_messages.contains(c1));
    EXPECT_EQ(s.restored_windows, std::unordered_set<Uuid>{c2});
    EXPECT_FALSE(s.draft_generations.contains(c1));
    EXPECT_EQ(s.pending.size(), 1u);
    // EXPECT_EQ does not stop the test, so without this guard a wrong size of 0 would lead to
    // reading past an empty list.
    if (!s.pending.empty()) {
      EXPECT_EQ(s.pending[0].client_msg_id, id_of(0xd0, 2));
    }
    EXPECT_TRUE(s.upload_batches.empty());
    EXPECT_FALSE(s.open_conversation);
    EXPECT_TRUE(s.open_thread) << "a thread of another chat stays open";
    EXPECT_EQ(s.attachment_conversations, (std::unordered_map<Uuid, Uuid>{{a_other, c2}}));
    EXPECT_EQ(s.cleared_through.at(c1), 4) << "the cleared mark outlives the chat";
    EXPECT_TRUE(s.summaries.contains(c2));
    EXPECT_TRUE(s.windows.contains(c2));
    return 0;
  });
  auto removed = sink.of<events::ConversationRemoved>();
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].id, c1);
  EXPECT_TRUE(sink.of<events::Pending>().empty()) << "no pending event for the removed sends";
}

// A file belongs to the chat when a held message carries it or when the text of its ".chat" file
// names the chat. The data file, the half-loaded ".part" and the ".chat" file then go together.
TEST_F(ForgetTest, CachedFilesOfItsAttachmentsGoAlsoWhenFoundOnlyThroughChatFiles) {
  fill();
  const std::string chat_text = c1.to_string();
  std::vector<fs::path> gone, kept;
  for (const Uuid& a : {a_window, a_pinned, a_file_only}) {
    gone.push_back(cache_file(a.to_string(), "bytes"));
    gone.push_back(cache_file(a.to_string() + ".part", "half"));
  }
  gone.push_back(cache_file(a_window.to_string() + ".chat", chat_text));
  gone.push_back(cache_file(a_file_only.to_string() + ".chat", chat_text + "\n"));  // a line end still matches
  const Uuid upper = id_of(0xaa, 5), foreign = id_of(0xaa, 6);
  // These must survive: a chat id written in capitals, since the comparison is exact, a ".chat"
  // file naming another chat, one whose own name is no uuid although its text matches, and the
  // file of c2.
  kept.push_back(cache_file(upper.to_string(), "bytes"));
  std::string upper_text = chat_text;
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (auto& ch : upper_text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  kept.push_back(cache_file(upper.to_string() + ".chat", upper_text));
  kept.push_back(cache_file(foreign.to_string() + ".chat", c2.to_string()));
  kept.push_back(cache_file("not-a-uuid.chat", chat_text));
  kept.push_back(cache_file(a_other.to_string(), "bytes"));

  run(forget_conversation(chat(), c1));
  for (const auto& p : gone) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST_F(ForgetTest, AnUnknownChatStillHasItsFilesRemovedItsEventSentAndTheCopyWritten) {
  const Uuid unknown = id_of(0xc1, 9), file = id_of(0xaa, 9);
  auto data = cache_file(file.to_string(), "bytes");
  // The state knows nothing of this chat, so the ".chat" file is the one link between it and the
  // cached data.
  cache_file(file.to_string() + ".chat", unknown.to_string());
  run(forget_conversation(chat(), unknown));  // own_user_id unset: the session's account is used
  EXPECT_FALSE(fs::exists(data));
  EXPECT_EQ(kinds(), std::vector<std::string>{"conversation_removed"});
  auto copy = stored();
  ASSERT_TRUE(copy) << "written even with an empty chat list";
  EXPECT_TRUE(copy->conversations.empty());
}

// stored() is read straight after the call, so forgetting must write the copy itself and not leave
// it to a later save.
TEST_F(ForgetTest, TheLocalCopyWrittenAtOnceNoLongerHoldsTheChat) {
  fill();
  run(forget_conversation(chat(), c1));
  auto copy = stored();
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->conversations.size(), 1u);
  EXPECT_EQ(copy->conversations[0].id, c2);
}

}  // namespace
}  // namespace murmelo::core::test
