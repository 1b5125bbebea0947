// Changed messages reaching every held copy: the window, the chat list's last
// message, the pinned list and the open thread, each only when the change is not
// older; the unread-count refresh after someone else's unread message went; turning
// held copies into deleted ones; re-emitting copies; and the form of an own
// encrypted message built from the local history.

#include "chat/changes/apply.h"

#include "chat/pins/pins.h"
#include "chat_fixture.h"

namespace murmelo::core::test {
namespace {

// A local history that holds a few decrypted messages.
class FakeHistory : public LocalHistory {
 public:
  // Reads a plain flag, so a test can close the history halfway through while its stored messages
  // stay in place.
  bool is_open() const override { return open; }
  // Works in place on the message it is given: an id found in decrypted gets kind text and the
  // plain body, and any other message is left untouched. Tests choose which messages count as
  // decrypted by filling the map.
  void check_local_consistency(Message& m) override {
    if (auto it = decrypted.find(m.id); it != decrypted.end()) {
      m.kind = MessageKind::text;
      m.body = it->second;
    }
  }
  // Returns a copy, or nullopt for an unknown id. It does not look at open, so a closed history
  // still finds its messages here and the caller has to ask is_open itself.
  std::optional<Message> message_by_id(const Uuid& id) override {
    auto it = stored.find(id);
    if (it == stored.end()) return std::nullopt;
    return it->second;
  }
  bool open = true;
  std::unordered_map<Uuid, std::string> decrypted;
  std::unordered_map<Uuid, Message> stored;
};

class ApplyTest : public ChatFixture {
 protected:
  // chat_text has to be set first because chat is parsed from it, and the dereference requires the
  // text to be a valid UUID.
  ApplyTest() {
    chat_text = conversation();
    chat = *Uuid::parse(chat_text);
  }
  // The chat in the list (last message seq 3), a window of 1..3 and a loaded pin list.
  void hold_everywhere() {
    // The three places hold the same message 3, so one change can hit them all, while messages 1
    // and 2 are only in the window. Reading stops at 2 and the last seq is 3, which leaves exactly
    // message 3 unread. Entries are assigned, not merged, so a second call resets the chat.
    with_state([&](ChatState& s) {
      s.own_user_id = ann_id;
      ConversationSummary sum = summary(chat);
      sum.last_seq = 3;
      sum.last_read_seq = 2;
      sum.last_message = message(chat, 3, bob_id);
      s.summaries[chat] = sum;
      HistoryWindow w;
      for (std::int64_t seq = 1; seq <= 3; ++seq) w.messages[seq] = message(chat, seq, bob_id);
      w.newest_seq = 3;
      s.windows[chat] = w;
      Message pinned = message(chat, 3, bob_id);
      pinned.pinned_at = "2024-05-01T11:00:00Z";
      s.pins[chat] = {pinned};
      return 0;
    });
  }
  // Builds on the same message() call as the held copies, so the id matches theirs for an equal
  // seq and only rev and body differ.
  Message changed(std::int64_t seq, std::int64_t rev, std::string body) {
    Message m = message(chat, seq, bob_id);
    m.rev = rev;
    m.body = std::move(body);
    return m;
  }

  std::string chat_text;
  Uuid chat;
};

TEST_F(ApplyTest, AChangeReachesEveryCopyInOrder) {
  hold_everywhere();
  Message m = changed(3, 2, "edited");
  // The change carries the pin too, so the pinned copy is still in the list when its body is
  // checked below.
  m.pinned_at = "2024-05-01T11:00:00Z";
  run(apply_message(parts(), m));
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"pins", "messages", "conversation"}));
  with_state([&](ChatState& s) {
    EXPECT_EQ(s.windows.at(chat).messages.at(3).body, "edited");
    EXPECT_EQ(s.summaries.at(chat).last_message->body, "edited");
    EXPECT_EQ(s.pins.at(chat).at(0).body, "edited");
    return 0;
  });
  // Message 3 is unread and from someone else, yet an edit leaves the unread count as it was, so
  // the chat list is not fetched.
  EXPECT_TRUE(requests_to("v1/conversations").empty());
}

TEST_F(ApplyTest, AnOlderChangeReplacesNoCopy) {
  hold_everywhere();
  auto still_pinned = [&](std::int64_t rev, std::string body) {
    Message m = changed(3, rev, std::move(body));
    m.pinned_at = "2024-05-01T11:00:00Z";
    return m;
  };
  // Rev 5 lands first and its events are cleared, so whatever the sink holds afterwards comes from
  // rev 4 alone. As 4 is below 5, that must be nothing.
  run(apply_message(parts(), still_pinned(5, "newer")));
  sink.clear();
  run(apply_message(parts(), still_pinned(4, "older")));
  EXPECT_TRUE(sink.kinds().empty());
  with_state([&](ChatState& s) {
    EXPECT_EQ(s.windows.at(chat).messages.at(3).body, "newer");
    EXPECT_EQ(s.summaries.at(chat).last_message->body, "newer");
    EXPECT_EQ(s.pins.at(chat).at(0).body, "newer");
    return 0;
  });
  // The same rev again replaces and emits again.
  run(apply_message(parts(), still_pinned(5, "same rev")));
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"pins", "messages", "conversation"}));
}

TEST_F(ApplyTest, AChangeOfAChatHeldNowhereOnlyNotesTheThreadFlag) {
  Message root = changed(7, 1, "root");
  root.thread = thread_summary(1, true);
  run(apply_message(parts(), root));
  EXPECT_TRUE(sink.kinds().empty());
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.thread_follow.at(root.id); }));
  // Checked with contains, because operator[] would create the very entries that must not exist.
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.windows.contains(chat) || s.pins.contains(chat); }));
}

TEST_F(ApplyTest, ARootWithoutTheFlagKeepsTheKnownOne) {
  hold_everywhere();
  // The known flag sits in a different place for each root: message 2 has it on its window copy,
  // together with read position 9, and message 1 only in thread_follow. Both changes below arrive
  // without a flag and must end up with following true.
  with_state([&](ChatState& s) {
    s.windows.at(chat).messages.at(2).thread = thread_summary(1, true, 9);
    s.thread_follow[message(chat, 1, bob_id).id] = true;
    return 0;
  });
  Message in_window = changed(2, 1, "root");
  in_window.thread = thread_summary(2);
  Message by_map = changed(1, 1, "root");
  by_map.thread = thread_summary(2);
  run(apply_message(parts(), in_window));
  run(apply_message(parts(), by_map));
  with_state([&](ChatState& s) {
    const auto& w = s.windows.at(chat).messages;
    EXPECT_EQ(w.at(2).thread->following, true);
    EXPECT_EQ(w.at(2).thread->last_read_seq, 9);
    EXPECT_EQ(w.at(1).thread->following, true);
    return 0;
  });
}

TEST_F(ApplyTest, OnlyAnUnreadDeletionOfSomeoneElseRefreshesTheChatList) {
  struct Case {
    std::string name;
    std::int64_t seq;
    bool mine;
    bool deleted;
    std::size_t refreshes;
  };
  // Each row after the first breaks one condition for a refresh. With reading at 2, seq 3 is
  // unread and seq 2 is read.
  const std::vector<Case> cases = {
      {"someone else's unread message deleted", 3, false, true, 1},
      {"an own message deleted", 3, true, true, 0},
      {"a read message deleted", 2, false, true, 0},
      {"an edit", 3, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The chat is rebuilt and the requests cleared for each row, otherwise the deletion and the
    // fetches of the row before would carry over into this one.
    hold_everywhere();
    service->clear_requests();
    Message m = changed(c.seq, 9, "x");
    if (c.mine) m.sender_id = ann_id;
    if (c.deleted) m.deleted_at = "2024-05-01T12:00:00Z";
    run(apply_message(parts(), m));
    EXPECT_EQ(requests_to("v1/conversations").size(), c.refreshes);
  }
}

TEST_F(ApplyTest, AFailedRefreshIsLogged) {
  hold_everywhere();
  LogCapture log;
  service->faults().add(answer("GET", "v1/conversations", 503, "server.unavailable"));
  Message m = changed(3, 9, "x");
  m.deleted_at = "2024-05-01T12:00:00Z";
  run(apply_message(parts(), m));
  EXPECT_TRUE(log.has("could not refresh unread counts code=server.unavailable"));
  // The failed fetch does not undo the change: the window copy is still marked deleted.
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.windows.at(chat).messages.at(3).deleted_at.has_value(); }));
}

TEST_F(ApplyTest, ReapplyTurnsEveryHeldCopyIntoADeletedOne) {
  // Copies that no window holds: a pinned message, a chat's last message and the
  // open thread's root and reply.
  with_state([&](ChatState& s) {
    s.own_user_id = ann_id;
    Message pinned = changed(4, 1, "pinned");
    pinned.pinned_at = "2024-05-01T11:00:00Z";
    s.pins[chat] = {pinned};
    ConversationSummary sum = summary(chat);
    sum.last_seq = 9;
    // Reading has reached the last seq, so none of the messages 4, 5, 6 and 9 counts as unread.
    sum.last_read_seq = 9;
    sum.last_message = changed(9, 1, "last");
    s.summaries[chat] = sum;
    OpenThread t;
    t.root = changed(5, 1, "root");
    t.replies[6] = changed(6, 1, "reply");
    t.replies[6].thread_root_id = t.root.id;
    s.open_thread = t;
    return 0;
  });
  const std::vector<Uuid> ids = {message(chat, 4, bob_id).id, message(chat, 9, bob_id).id,
                                 message(chat, 5, bob_id).id, message(chat, 6, bob_id).id};
  run(reapply_messages_by_id(parts(), ids));
  with_state([&](ChatState& s) {
    // A deleted message leaves the pinned list, whereas the last message and the thread copies
    // stay and are marked deleted.
    EXPECT_TRUE(s.pins.at(chat).empty());
    EXPECT_TRUE(s.summaries.at(chat).last_message->deleted_at);
    EXPECT_FALSE(s.summaries.at(chat).last_message->body);
    EXPECT_TRUE(s.open_thread->root.deleted_at);
    EXPECT_TRUE(s.open_thread->replies.at(6).deleted_at);
    return 0;
  });
  // Events are counted and not compared in order. The four ids give one pins event, one
  // conversation event and two thread events, one for the root and one for the reply.
  const auto kinds = sink.kinds();
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "pins"), 1);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "conversation"), 1);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "thread"), 2);

  // Everything is deleted now: the same ids again change nothing.
  sink.clear();
  run(reapply_messages_by_id(parts(), ids));
  EXPECT_TRUE(sink.kinds().empty());
}

TEST_F(ApplyTest, ReapplyInAWindowClearsTheContent) {
  hold_everywhere();
  with_state([&](ChatState& s) {
    s.windows.at(chat).messages.at(2).mentions = {ann_id};
    return 0;
  });
  run(reapply_messages_by_id(parts(), {message(chat, 2, bob_id).id}));
  with_state([&](ChatState& s) {
    const auto& m = s.windows.at(chat).messages.at(2);
    EXPECT_FALSE(m.body);
    EXPECT_TRUE(m.mentions.empty());
    EXPECT_TRUE(m.deleted_at);
    // EXPECT_TRUE does not stop the test, so this return keeps the lines below from dereferencing
    // an empty optional. ASSERT_TRUE would not compile here, since the lambda returns a value.
    if (!m.deleted_at) return 0;
    // Only ids were passed in, so the test cannot know the exact time and checks its form instead:
    // RFC 3339, ending in Z for UTC.
    EXPECT_TRUE(json::parse_rfc3339(*m.deleted_at));
    EXPECT_TRUE(m.deleted_at->ends_with("Z"));
    return 0;
  });
  // Message 2 is neither the last message nor pinned, so the window is the only copy that reports
  // a change.
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"messages"}));
}

TEST_F(ApplyTest, ReEmittedCopiesCarryWhatTheLocalHistoryHoldsNow) {
  hold_everywhere();
  FakeHistory history;
  history.decrypted[message(chat, 3, bob_id).id] = "decrypted";
  // A bare pointer to a local object, so history has to outlive the calls that use it.
  local_history = &history;
  run(emit_message_change(parts(), {{chat, message(chat, 3, bob_id).id}, {chat, message(chat, 1, bob_id).id}}));
  // Message 3 gives the first three events, one for each place that holds it, and message 1 gives
  // the last, being only in the window. Here pins come after the conversation, unlike in
  // apply_message.
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"messages", "conversation", "pins", "messages"}));
  const auto messages = sink.of<events::Messages>();
  EXPECT_EQ(object_of(messages[0].messages[0]).at("body"), "decrypted");
  const auto conversation = sink.of<events::ConversationEvent>();
  EXPECT_EQ(object_of(conversation[0].item).at("last_message").at("body"), "decrypted");
  // The state itself keeps the service's copy.
  EXPECT_EQ(with_state([&](ChatState& s) { return *s.windows.at(chat).messages.at(3).body; }), "m3");
}

TEST_F(ApplyTest, SentEncryptedMessageForm) {
  const Uuid id = message(chat, 3, ann_id).id;
  const Uuid client = id_of(0xf1, 1);
  // Without a history there is nothing to build the form from, so the call fails with an error and
  // does not return an empty message.
  auto no_history = sent_encrypted_message_form(nullptr, id, client);
  ASSERT_FALSE(no_history);
  EXPECT_EQ(client_error_code(no_history.error()), "client.protocol");
  EXPECT_EQ(describe(no_history.error()), "client.protocol: sent message not stored");

  FakeHistory history;
  // An open history that does not know the id fails as well.
  EXPECT_FALSE(sent_encrypted_message_form(&history, id, client));
  Message stored = message(chat, 3, ann_id);
  // These fields are filled so that the checks below can show them being dropped; if they were
  // empty, the checks would pass without proving anything.
  stored.mentions = {bob_id};
  stored.reactions = {Reaction{"👍", 1, {bob_id}}};
  stored.editable_until = "2024-05-01T10:15:00Z";
  stored.attachments = {attachment(id_of(0xa1, 1))};
  history.stored[id] = stored;
  auto form = sent_encrypted_message_form(&history, id, client);
  ASSERT_TRUE(form) << describe(form.error());
  EXPECT_EQ(form->kind, MessageKind::encrypted);
  EXPECT_FALSE(form->body);
  EXPECT_TRUE(form->mentions.empty());
  EXPECT_TRUE(form->reactions.empty());
  EXPECT_TRUE(form->attachments.empty());
  EXPECT_FALSE(form->editable_until);
  // The client id comes from the argument, while seq 3 is taken over from the stored message.
  EXPECT_EQ(form->client_msg_id, client);
  EXPECT_EQ(form->seq, 3);
  // The message is still stored, so this failure can only come from the history being closed.
  history.open = false;
  EXPECT_FALSE(sent_encrypted_message_form(&history, id, client));
}

}  // namespace
}  // namespace murmelo::core::test
