// Cleared and hidden history: what leaves the window, the pins, the open thread and
// the chat-list entry, which events follow in which order, and when a chat is
// forgotten instead.

#include "chat/cleared/cleared.h"

#include "chat/files/memory_cache.h"
#include "view_fixture.h"

namespace murmelo::core::test {
namespace {

// Each test plants a chat in the ChatState, runs apply_history_cleared or apply_hidden_messages on
// it, and then reads the outcome in up to three places: the state, the event kinds in the sink,
// and the stored local copy. The conversation id c is fixed, and message(c, seq, ...) yields the
// same id for the same chat and seq, so a test can name a held message without looking it up.
class ClearedTest : public ViewFixture {
 protected:
  Uuid c = id_of(0xc2, 1);

  // A chat with a window of seqs [from, to], the last one its entry's last message.
  void chat_with(ConversationKind kind, std::int64_t from, std::int64_t to, std::int64_t last_read = 10) {
    // The entry's last_seq is 20 whatever the window holds. After chat_with(kind, 5, 12) the chat
    // therefore counts eight messages, 13 to 20, that the window lacks, and the default last_read
    // of 10 gives 20 - 10 = 10 unread. Clears between 12 and 20 empty the window without reaching
    // the end of the chat.
    with_state([&](ChatState& s) {
      ConversationSummary e = summary(c, kind);
      for (std::int64_t seq = from; seq <= to; ++seq) s.windows[c].messages[seq] = message(c, seq, bob_id);
      s.windows[c].has_more_before = true;
      e.last_message = message(c, to, bob_id);
      e.last_message_at = "2024-05-01T10:00:00Z";
      e.last_seq = 20;
      e.last_read_seq = last_read;
      e.unread_count = 20 - last_read;
      s.summaries[c] = e;
      return 0;
    });
  }
  // Uses at(), which throws when the chat has no window, so a clear that takes the last message
  // must leave an empty window behind rather than drop it.
  std::vector<std::int64_t> window_seqs() {
    return with_state([&](ChatState& s) {
      std::vector<std::int64_t> out;
      for (const auto& [seq, m] : s.windows.at(c).messages) out.push_back(seq);
      return out;
    });
  }
  // Returns a copy, so it has to be called again after a further change.
  ConversationSummary entry() {
    return with_state([&](ChatState& s) { return s.summaries.at(c); });
  }
};

// A clear counts when it is at least 1 and above the value already applied. That makes a repeated
// or late notice silent, while 9 after 8 is announced again.
TEST_F(ClearedTest, ClearingBelowOneOrAtTheAppliedValueDoesNothing) {
  chat_with(ConversationKind::group, 5, 12);
  run(apply_history_cleared(chat(), c, 0));
  run(apply_history_cleared(chat(), c, -3));
  EXPECT_TRUE(kinds().empty());
  // Looks with contains, because operator[] would itself create the mark whose absence is being
  // checked.
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.cleared_through.contains(c); }));
  run(apply_history_cleared(chat(), c, 8));
  // Drops the events of the first clear through 8, so what is found afterwards can only come from
  // the repeat.
  sink.clear();
  run(apply_history_cleared(chat(), c, 8));
  EXPECT_TRUE(kinds().empty());
  run(apply_history_cleared(chat(), c, 9));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"history_cleared", "conversation"}));
}

TEST_F(ClearedTest, AGroupKeepsTheMessagesAboveAndItsCountsFollow) {
  struct Case {
    std::int64_t through;
    std::vector<std::int64_t> left;
    bool more_before;
    std::int64_t last_read, unread;
  };
  // Through 8 takes 5 to 8; last_read 10 is already higher, so 10 stay unread. Through 15 empties
  // the window, so nothing older is left to load, lifts last_read to 15 and leaves 20 - 15 = 5
  // unread. Through 25 passes last_seq, and the unread count stops at 0 instead of becoming -5.
  const Case cases[] = {{8, {9, 10, 11, 12}, true, 10, 10}, {15, {}, false, 15, 5}, {25, {}, false, 25, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.through);
    // A fresh state also drops the cleared_through mark of the previous case, so the cases do not
    // depend on rising order.
    with_state([&](ChatState& s) {
      s = ChatState{};
      return 0;
    });
    chat_with(ConversationKind::group, 5, 12);
    run(apply_history_cleared(chat(), c, k.through));
    EXPECT_EQ(window_seqs(), k.left);
    EXPECT_EQ(with_state([&](ChatState& s) { return s.windows.at(c).has_more_before; }), k.more_before);
    auto e = entry();
    EXPECT_EQ(e.last_read_seq, k.last_read);
    EXPECT_EQ(e.unread_count, k.unread);
    // The mark is stored as given, even for 25, which lies above the chat's last_seq of 20.
    EXPECT_EQ(e.cleared_seq, k.through);
  }
}

// When the entry's last message falls under the clear, the replacement is the highest remaining
// seq that is not marked deleted, and last_message_at follows its created_at. With no such message
// the entry loses its last message but keeps its time, so its place by time does not change.
TEST_F(ClearedTest, TheNewestUndeletedSurvivorBecomesTheLastMessage) {
  chat_with(ConversationKind::group, 5, 12);
  with_state([&](ChatState& s) {
    s.windows[c].messages.erase(12);
    s.windows[c].messages.at(11).deleted_at = "2024-05-01T11:00:00Z";
    s.windows[c].messages.at(10).created_at = "2024-05-01T09:10:00Z";
    s.summaries[c].last_message = message(c, 15, bob_id);
    s.summaries[c].last_seq = 30;
    return 0;
  });
  run(apply_history_cleared(chat(), c, 15));  // 15 is beyond the window: everything goes
  EXPECT_FALSE(entry().last_message);
  EXPECT_EQ(entry().last_message_at, "2024-05-01T10:00:00Z") << "kept without a survivor";

  chat_with(ConversationKind::group, 16, 22);
  with_state([&](ChatState& s) {
    s.windows[c].messages.at(22).deleted_at = "2024-05-01T11:00:00Z";
    s.windows[c].messages.at(21).created_at = "2024-05-01T09:21:00Z";
    // chat_with made 22 the last message; 17 puts it at the edge of the coming clear, so it has to
    // be replaced. Of the survivors 18 to 22, 22 is marked deleted, which leaves 21.
    s.summaries[c].last_message = message(c, 17, bob_id);
    return 0;
  });
  // 17 must be above the 15 applied earlier in this test, since the mark is still in the state and
  // an equal or lower value would be ignored.
  run(apply_history_cleared(chat(), c, 17));
  ASSERT_TRUE(entry().last_message);
  EXPECT_EQ(entry().last_message->seq, 21);
  EXPECT_EQ(entry().last_message_at, "2024-05-01T09:21:00Z");
}

TEST_F(ClearedTest, PinsAtOrBelowGoAndAClearedThreadRootClosesTheThread) {
  chat_with(ConversationKind::group, 5, 12);
  with_state([&](ChatState& s) {
    // The seqs are out of order to show that the pins left over keep their given order, 11 before
    // 9, and are not sorted.
    s.pins[c] = {message(c, 11, bob_id), message(c, 3, bob_id), message(c, 9, bob_id), message(c, 7, bob_id)};
    s.open_thread = OpenThread{.root = message(c, 6, bob_id)};
    return 0;
  });
  run(apply_history_cleared(chat(), c, 8));
  with_state([&](ChatState& s) {
    std::vector<std::int64_t> pins;
    for (const auto& m : s.pins.at(c)) pins.push_back(m.seq);
    EXPECT_EQ(pins, (std::vector<std::int64_t>{11, 9}));
    EXPECT_FALSE(s.open_thread);
    // The first clear closed the thread, so a new one is opened with its root at 10. The next
    // clear goes through 9, one above the applied 8 and one below this root.
    s.open_thread = OpenThread{.root = message(c, 10, bob_id)};
    return 0;
  });
  run(apply_history_cleared(chat(), c, 9));
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.open_thread.has_value(); })) << "root above the clear";
}

// What decides is the entry's last_seq of 20, not the end of the window at 12. A clear through 20
// forgets the chat, and conversation_removed takes the place of the conversation event; a clear
// through 19 empties the window as well but keeps the entry. A group stays even when cleared past
// its end, as the case with 25 above shows.
TEST_F(ClearedTest, ADirectOrSavedChatClearedThroughItsLastMessageIsForgotten) {
  for (auto kind : {ConversationKind::dm, ConversationKind::saved}) {
    sink.clear();
    with_state([&](ChatState& s) {
      s = ChatState{};
      return 0;
    });
    chat_with(kind, 5, 12);
    run(apply_history_cleared(chat(), c, 20));
    EXPECT_EQ(kinds(), (std::vector<std::string>{"history_cleared", "conversation_removed"}));
    EXPECT_FALSE(with_state([&](ChatState& s) { return s.summaries.contains(c); }));
  }
  sink.clear();
  with_state([&](ChatState& s) {
    s = ChatState{};
    return 0;
  });
  chat_with(ConversationKind::dm, 5, 12);
  run(apply_history_cleared(chat(), c, 19));  // below last_seq: the chat stays
  EXPECT_EQ(kinds(), (std::vector<std::string>{"history_cleared", "conversation"}));
}

TEST_F(ClearedTest, AClearOfAnUnknownChatIsRecordedShownAndSaved) {
  with_state([&](ChatState& s) {
    // The list holds a different chat, so c has neither an entry nor a window. With no entry to
    // show, the clear yields no conversation event, yet the mark is kept for c and the local copy
    // is written.
    s.summaries[id_of(0xc2, 2)] = summary(id_of(0xc2, 2));
    return 0;
  });
  run(apply_history_cleared(chat(), c, 4));
  EXPECT_EQ(kinds(), std::vector<std::string>{"history_cleared"});
  EXPECT_EQ(with_state([&](ChatState& s) { return s.cleared_through.at(c); }), 4);
  EXPECT_TRUE(stored());
}

TEST_F(ClearedTest, HiddenMessagesLeaveEveryListAndTheEntryGetsTheSurvivor) {
  chat_with(ConversationKind::group, 5, 12);
  const Uuid file = id_of(0xab, 1);
  auto data = cache_file(file.to_string(), "bytes");
  with_state([&](ChatState& s) {
    // The attachment is added before the pin is copied from the window, so both copies of message
    // 12 carry the file.
    s.windows[c].messages.at(12).attachments.push_back(attachment(file));
    s.pins[c] = {s.windows[c].messages.at(12), message(c, 7, bob_id)};
    // The thread's root belongs to another chat while its reply is message 11 of c, whose id is in
    // the hidden list. The reply has to stay, because the thread is judged by the chat of its root
    // before its replies are looked at by id.
    s.open_thread = OpenThread{.root = message(id_of(0xc2, 7), 3, bob_id)};
    s.open_thread->replies[4] = message(c, 11, bob_id);
    s.own_user_id = ann_id;
    return 0;
  });
  const Uuid gone12 = message(c, 12, bob_id).id, gone11 = message(c, 11, bob_id).id;
  // The id of 12 is given twice. The second mention finds nothing more to remove, and the event
  // still passes the list on with its duplicate.
  run(apply_hidden_messages(chat(), c, {gone12, gone11, gone12}));
  EXPECT_EQ(window_seqs(), (std::vector<std::int64_t>{5, 6, 7, 8, 9, 10}));
  // 12 was the last message and 11 goes with it, so the entry falls back to 10.
  EXPECT_EQ(entry().last_message->seq, 10);
  with_state([&](ChatState& s) {
    EXPECT_EQ(s.pins.at(c).size(), 1u);
    EXPECT_TRUE(s.open_thread && s.open_thread->replies.size() == 1u) << "a thread of another chat is left alone";
    return 0;
  });
  EXPECT_EQ(kinds(), (std::vector<std::string>{"messages_hidden", "conversation"}));
  auto hidden = sink.of<events::MessagesHidden>();
  EXPECT_EQ(hidden[0].ids, (std::vector<Uuid>{gone12, gone11, gone12})) << "the list as given";
  EXPECT_FALSE(std::filesystem::exists(data));
}

TEST_F(ClearedTest, RemovedAttachmentsLeaveBothMemoryCachesAndOthersStay) {
  chat_with(ConversationKind::group, 5, 12);
  const Uuid gone = id_of(0xab, 2), kept = id_of(0xab, 3);
  with_state([&](ChatState& s) {
    s.windows[c].messages.at(6).attachments.push_back(attachment(gone));
    s.windows[c].messages.at(12).attachments.push_back(attachment(kept));
    return 0;
  });
  LockedMemoryCache files, media;
  auto bytes = std::make_shared<const std::vector<std::byte>>(4, std::byte{1});
  for (auto* m : {&files, &media})
    for (const auto& id : {gone, kept}) m->cache.memory_cache_put(id, "image/png", bytes);
  // The caches are locals reached through pointers in this copy of the parts, so they must outlive
  // both runs below.
  ChatParts parts = chat();
  parts.file_memory = &files;
  parts.media_memory = &media;
  // Clearing through 8 takes message 6 with its file and leaves message 12, so one file goes from
  // both caches and the other stays.
  run(apply_history_cleared(parts, c, 8));
  for (auto* m : {&files, &media}) {
    EXPECT_FALSE(m->cache.memory_cache_get(gone));
    EXPECT_TRUE(m->cache.memory_cache_get(kept));
  }
  run(apply_hidden_messages(parts, c, {message(c, 12, bob_id).id}));
  for (auto* m : {&files, &media}) EXPECT_EQ(m->cache.size(), 0u);
}

// An empty list is dropped without an event, but an id that is not held is still announced and
// saved. Such a call sends no conversation event, since the entry did not change.
TEST_F(ClearedTest, HiddenIdsNotHeldStillAnnounceAndAnEmptyListDoesNothing) {
  chat_with(ConversationKind::group, 5, 12);
  run(apply_hidden_messages(chat(), c, {}));
  EXPECT_TRUE(kinds().empty());
  run(apply_hidden_messages(chat(), c, {id_of(0xee, 1)}));
  EXPECT_EQ(kinds(), std::vector<std::string>{"messages_hidden"});
  EXPECT_TRUE(stored());
  sink.clear();
  with_state([&](ChatState& s) {
    s.open_thread = OpenThread{.root = message(id_of(0xc2, 7), 3, bob_id)};
    return 0;
  });
  run(apply_hidden_messages(chat(), c, {message(id_of(0xc2, 7), 3, bob_id).id}));
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.open_thread.has_value(); })) << "another chat's thread stays";
  // Root 3 lies below the window of 5 to 12, so the thread is the one place that holds it, and
  // hiding it must close the thread without help from the window.
  with_state([&](ChatState& s) {
    s.open_thread = OpenThread{.root = message(c, 3, bob_id)};
    return 0;
  });
  run(apply_hidden_messages(chat(), c, {message(c, 3, bob_id).id}));
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.open_thread.has_value(); })) << "root hidden: closed";
}

}  // namespace
}  // namespace murmelo::core::test
