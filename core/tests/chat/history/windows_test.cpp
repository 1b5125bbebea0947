// Merging new messages into the chat state against the fake service: one table of
// scenarios (in order, gaps, duplicates, own messages from another device, thread
// replies, muted, archived and request chats, unknown chats, pending sends) checking
// the window, the chat-list entry and the events in their order; then the gap fill's
// limits and failures.

#include "chat/history/windows.h"
#include "chat/history/older.h"
#include "chat/view/open.h"

#include "chat_fixture.h"
#include "support/wait.h"

namespace murmelo::core::test {
namespace {

// Merges messages into a prepared chat state and compares the window, the chat-list entry, the
// pending sends, the requests and the events with what a table expects. Each Scenario pairs a
// ChatBefore with the Incoming messages and the After they should lead to; the struct defaults
// describe a group read up to seq 10, so a row names only its differences. MergeEventOrder then
// checks that events are queued under the lock and written in change order after it, and
// WindowBound checks how a window past its bound is trimmed around what the open chat shows.
constexpr const char* kForever = "9999-12-31T23:59:59Z";

// One message to merge. Two entries with the same seq are two copies of one message, which is how
// LiveTwiceAnnouncedOnce is written.
struct Incoming {
  std::int64_t seq = 0;
  bool mine = false;  // sent by this account (from another device, or an own send)
  // False holds back only the announcement: in NextSeqIsNoGap the unread count still rises to 1.
  bool notify = true;
  std::optional<std::int64_t> thread_root{};  // the root's seq
  // Matters for a thread reply: it puts the reply into the window and counts it as unread, neither
  // of which happens to a plain thread reply.
  bool also_in_chat = false;
  bool mentions_me = false;
  bool reply_to_me = false;
  bool silent = false;
  bool system = false;
  // Set against held_rev and last_message_rev: an equal rev replaces the held copy, a lower one
  // changes nothing.
  std::int64_t rev = 0;
};

// The state before the merge. last_seq and last_read_seq belong to the chat-list entry and
// newest_seq to the window, so a row can set them apart.
struct ChatBefore {
  std::string kind = "group";
  bool in_list = true;
  std::int64_t last_seq = 10;
  std::int64_t last_read_seq = 10;
  std::int64_t unread = 0;
  std::int64_t last_message_rev = 0;
  bool muted = false;
  bool mention_alerts = true;
  bool archived = false;
  bool marked_unread = false;
  bool request_from_bob = false;  // on the service's copy too
  std::optional<std::int64_t> followed_root{};
  bool window = true;
  std::int64_t window_from = 1;
  std::int64_t window_to = 10;  // below window_from: an empty window
  // In an empty window this alone decides whether there is a gap. At 0 a first message with seq 12
  // asks nothing; at 10 the same message makes the merge ask for what comes after 10.
  std::int64_t newest_seq = 10;
  bool has_more_after = false;
  std::int64_t held_rev = 0;
  int service_messages = 0;  // texts from bob the service holds (seqs 1..n)
  std::vector<std::int64_t> pending{};  // client ids (by seq) waiting in this chat
  std::vector<std::int64_t> pending_elsewhere{};  // the same, in another chat
};

// The expected outcome. The entry's fields are compared only when the chat was in the list, and
// newest_seq only when a window exists; without one, window has to be empty here.
struct After {
  std::vector<std::int64_t> window{};
  std::int64_t newest_seq = 10;
  std::int64_t unread = 0;
  std::int64_t last_read_seq = 10;
  std::int64_t last_seq = 10;
  bool archived = false;
  bool marked_unread = false;
  // Kinds in the order they reach the sink, taken over the row's whole list of incoming messages.
  std::vector<std::string> kinds{};
  int announced = 0;
  // Like threaded and sound, compared with the first announcement and ignored when there is none.
  bool direct = false;
  bool threaded = false;
  std::string sound = "default";
  std::vector<std::string> page_queries{};  // of GET .../messages, in order
  int chat_list_loads = 0;
  std::size_t pending_left = 0;
  // When unset, the rev of the entry's last message is not checked.
  std::optional<std::int64_t> last_message_rev{};
};

struct Scenario {
  std::string name;
  ChatBefore before;
  std::vector<Incoming> incoming;
  After after;
};

// Both ends are included; a from above to gives an empty list.
std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> out;
  for (auto s = from; s <= to; ++s) out.push_back(s);
  return out;
}

// In InOrder, 11 follows the held 10, so nothing is asked, and newest_seq stays 10 because such a
// merge does not move it. In GapFilledFromTheService, 13 is merged and announced first; then the
// page after 10 brings 11, 12 and 13, each with a messages and a conversation event but no
// announcement. The repeated 13 is not counted again, so unread ends at 3, and the fill leaves
// newest_seq at 13.
std::vector<Scenario> scenarios() {
  // An own message reads the chat up to its seq. With 11 as the newest, unread drops to 0 and
  // marked_unread is cleared. When last_seq is already 12, last_read_seq still rises to 11, but
  // the count of 3 and the mark stay, since a later message exists. The read position does not go
  // back either: an own reply at 8 leaves it at 12. A plain thread reply at 11 stays out of the
  // window yet moves newest_seq to 11.
  return {
      {"InOrder", {}, {{.seq = 11}},
       {.window = range(1, 11), .newest_seq = 10, .unread = 1, .last_seq = 11,
        .kinds = {"messages", "conversation", "new_message"}, .announced = 1}},
      {"GapFilledFromTheService", {.service_messages = 13}, {{.seq = 13}},
       {.window = range(1, 13), .newest_seq = 13, .unread = 3, .last_seq = 13,
        .kinds = {"messages", "conversation", "new_message", "messages", "conversation", "messages", "conversation",
                  "messages", "conversation"},
        .announced = 1, .page_queries = {"limit=50&after_seq=10"}}},
      {"NextSeqIsNoGap", {.service_messages = 11}, {{.seq = 11, .notify = false}},
       {.window = range(1, 11), .unread = 1, .last_seq = 11, .kinds = {"messages", "conversation"}}},
      {"DuplicateWithTheSameRevReplaces", {}, {{.seq = 10}},
       {.window = range(1, 10), .kinds = {"messages", "conversation"}}},
      {"OlderCopyChangesNothing", {.last_message_rev = 5, .held_rev = 5}, {{.seq = 10, .rev = 3}},
       {.window = range(1, 10), .kinds = {"conversation"}, .last_message_rev = 5}},
      {"LiveTwiceAnnouncedOnce", {}, {{.seq = 11}, {.seq = 11}},
       {.window = range(1, 11), .unread = 1, .last_seq = 11,
        .kinds = {"messages", "conversation", "new_message", "messages", "conversation"}, .announced = 1}},
      {"OwnFromAnotherDeviceReadsTheChat", {.last_read_seq = 5, .unread = 5, .marked_unread = true},
       {{.seq = 11, .mine = true}},
       {.window = range(1, 11), .last_read_seq = 11, .last_seq = 11, .kinds = {"messages", "conversation"}}},
      {"OwnOlderThanTheNewestKeepsTheUnreadCount",
       {.last_seq = 12, .last_read_seq = 5, .unread = 3, .marked_unread = true, .window = false},
       {{.seq = 11, .mine = true, .notify = false}},
       {.window = {}, .unread = 3, .last_read_seq = 11, .last_seq = 12, .marked_unread = true,
        .kinds = {"conversation"}}},
      {"ThreadReplyNotFollowed", {}, {{.seq = 11, .thread_root = 5}},
       {.window = range(1, 10), .newest_seq = 11, .last_seq = 11, .kinds = {"conversation"}}},
      {"ThreadReplyFollowed", {.followed_root = 5}, {{.seq = 11, .thread_root = 5}},
       {.window = range(1, 10), .newest_seq = 11, .last_seq = 11, .kinds = {"conversation", "new_message"},
        .announced = 1, .threaded = true}},
      {"ThreadReplyMentioningMe", {}, {{.seq = 11, .thread_root = 5, .mentions_me = true}},
       {.window = range(1, 10), .newest_seq = 11, .last_seq = 11, .kinds = {"conversation", "new_message"},
        .announced = 1, .threaded = true}},
      {"ThreadReplyAlsoInChat", {}, {{.seq = 11, .thread_root = 5, .also_in_chat = true}},
       {.window = range(1, 11), .unread = 1, .last_seq = 11, .kinds = {"messages", "conversation", "new_message"},
        .announced = 1}},
      {"OwnThreadReplyReadsOn", {}, {{.seq = 11, .mine = true, .thread_root = 5}},
       {.window = range(1, 10), .newest_seq = 11, .last_read_seq = 11, .last_seq = 11, .kinds = {"conversation"}}},
      // A late copy of an older own reply: the read position stays where it was.
      {"OwnOlderThreadReplyKeepsTheReadPosition", {.last_seq = 12, .last_read_seq = 12, .newest_seq = 12},
       {{.seq = 8, .mine = true, .thread_root = 5}},
       {.window = range(1, 10), .newest_seq = 12, .last_read_seq = 12, .last_seq = 12, .kinds = {"conversation"}}},
      {"MutedGroupPlainMessage", {.muted = true}, {{.seq = 11}},
       {.window = range(1, 11), .unread = 1, .last_seq = 11, .kinds = {"messages", "conversation"}}},
      {"MutedGroupMention", {.muted = true}, {{.seq = 11, .mentions_me = true}},
       {.window = range(1, 11), .unread = 1, .last_seq = 11, .kinds = {"messages", "conversation", "new_message"},
        .announced = 1}},
      {"MutedGroupReplyToMe", {.muted = true}, {{.seq = 11, .reply_to_me = true}},
       {.window = range(1, 11), .unread = 1, .last_seq = 11, .kinds = {"messages", "conversation", "new_message"},
        .announced = 1}},
      {"MutedGroupMentionAlertsOff", {.muted = true, .mention_alerts = false}, {{.seq = 11, .mentions_me = true}},
       {.window = range(1, 11), .unread = 1, .last_seq = 11, .kinds = {"messages", "conversation"}}},
      {"MutedDirectChatMention", {.kind = "dm", .muted = true}, {{.seq = 11, .mentions_me = true}},
       {.window = range(1, 11), .unread = 1, .last_seq = 11, .kinds = {"messages", "conversation"}}},
      {"DirectChat", {.kind = "dm"}, {{.seq = 11}},
       {.window = range(1, 11), .unread = 1, .last_seq = 11, .kinds = {"messages", "conversation", "new_message"},
        .announced = 1, .direct = true}},
      {"ArchivedComesBack", {.archived = true}, {{.seq = 11}},
       {.window = range(1, 11), .unread = 1, .last_seq = 11, .archived = false,
        .kinds = {"messages", "conversation", "new_message"}, .announced = 1}},
      {"ArchivedAndMutedStaysArchived", {.muted = true, .archived = true}, {{.seq = 11}},
       {.window = range(1, 11), .unread = 1, .last_seq = 11, .archived = true, .kinds = {"messages", "conversation"}}},
      {"RequestFromAnotherUserIsNotAnnounced", {.request_from_bob = true}, {{.seq = 11}},
       {.window = range(1, 11), .unread = 1, .last_seq = 11, .kinds = {"messages", "conversation"}}},
      {"SilentSystemMessage", {}, {{.seq = 11, .silent = true, .system = true}},
       {.window = range(1, 11), .unread = 1, .last_seq = 11, .kinds = {"messages", "conversation"}}},
      {"SilentTextIsAnnounced", {}, {{.seq = 11, .silent = true}},
       {.window = range(1, 11), .unread = 1, .last_seq = 11, .kinds = {"messages", "conversation", "new_message"},
        .announced = 1}},
      {"LateArrivalBelowTheWindow", {.window_from = 5}, {{.seq = 3}},
       {.window = {3, 5, 6, 7, 8, 9, 10}, .kinds = {"messages", "conversation"}}},
      {"EmptyWindowAtZeroNotesNoGap", {.window_to = 0, .newest_seq = 0}, {{.seq = 12}},
       {.window = {12}, .newest_seq = 0, .unread = 1, .last_seq = 12,
        .kinds = {"messages", "conversation", "new_message"}, .announced = 1}},
      {"EmptyWindowAtTenFillsTheGap", {.window_to = 0, .newest_seq = 10, .service_messages = 12},
       {{.seq = 12, .notify = false}},
       {.window = {11, 12}, .newest_seq = 12, .unread = 2, .last_seq = 12,
        .kinds = {"messages", "conversation", "messages", "conversation", "messages", "conversation"},
        .page_queries = {"limit=50&after_seq=10"}}},
      {"OwnMessageWhileShowingOlderHistoryGoesBack", {.has_more_after = true, .service_messages = 20},
       {{.seq = 21, .mine = true}},
       {.window = range(1, 20), .newest_seq = 20, .last_read_seq = 21, .last_seq = 21,
        .kinds = {"conversation", "messages"}, .page_queries = {"limit=50"}}},
      {"OthersMessageWhileShowingOlderHistory", {.has_more_after = true}, {{.seq = 21}},
       {.window = range(1, 10), .unread = 1, .last_seq = 21, .kinds = {"conversation", "new_message"},
        .announced = 1}},
      {"UnknownChatIsLoadedThenAnnounced", {.in_list = false, .window = false}, {{.seq = 11}},
       {.window = {}, .kinds = {"conversations", "new_message"}, .announced = 1, .direct = true,
        .chat_list_loads = 1}},
      {"UnknownChatThatIsARequestStaysQuiet", {.in_list = false, .request_from_bob = true, .window = false},
       {{.seq = 11}}, {.window = {}, .kinds = {"conversations"}, .chat_list_loads = 1}},
      {"OwnSendResolvesItsPendingEntry", {.pending = {11, 12}}, {{.seq = 11, .mine = true, .notify = false}},
       {.window = range(1, 11), .last_read_seq = 11, .last_seq = 11,
        .kinds = {"pending", "messages", "conversation"}, .pending_left = 1}},
      {"AnotherSendersMatchingIdResolvesNothing", {.pending = {11}}, {{.seq = 11}},
       {.window = range(1, 11), .unread = 1, .last_seq = 11, .kinds = {"messages", "conversation", "new_message"},
        .announced = 1, .pending_left = 1}},
      {"APendingEntryOfAnotherChatStays", {.pending_elsewhere = {11}}, {{.seq = 11, .mine = true}},
       {.window = range(1, 11), .last_read_seq = 11, .last_seq = 11, .kinds = {"messages", "conversation"},
        .pending_left = 1}},
  };
}

class MergeScenario : public ChatFixture, public ::testing::WithParamInterface<Scenario> {
 protected:
  // The client id is built from the seq in the way the fixture's messages have it, so an own
  // message with that seq in the same chat matches this entry.
  PendingMessage pending_entry(const Uuid& chat, std::int64_t seq) {
    PendingMessage p;
    p.client_msg_id = id_of(0xf0, static_cast<std::uint32_t>(seq));
    p.conversation_id = chat;
    p.body = "m" + std::to_string(seq);
    return p;
  }
};

// The service's history and the local state are written separately, so a row can let them differ:
// service_messages is 13 in one row while its window ends at 10. A fill can bring only what was
// posted here.
TEST_P(MergeScenario, WindowEntryAndEvents) {
  const Scenario& sc = GetParam();
  const ChatBefore& b = sc.before;
  const std::string chat_text = conversation(b.kind);
  // The request goes on the service's copy too. For a chat missing from the list the merge loads
  // the list from the service, and it must find the request there to stay quiet.
  if (b.request_from_bob)
    service->with_world([&](fake::World& w) { w.conversations.at(chat_text).request = fake::ChatRequest{"pending", bob}; });
  post(chat_text, b.service_messages, bob);
  const Uuid chat = *Uuid::parse(chat_text);
  const Uuid elsewhere = id_of(0xc9, 1);

  with_state([&](ChatState& s) {
    s.own_user_id = ann_id;
    if (b.in_list) {
      ConversationSummary sum = summary(chat, b.kind == "dm" ? ConversationKind::dm : ConversationKind::group);
      sum.last_seq = b.last_seq;
      sum.last_read_seq = b.last_read_seq;
      sum.unread_count = b.unread;
      // The entry begins with last_seq as its last message. Its rev matters when a copy of that
      // same seq arrives: rev 3 against 5 leaves the entry's message as it was.
      sum.last_message = message(chat, b.last_seq, bob_id);
      sum.last_message->rev = b.last_message_rev;
      // Muting is a time and not a flag, so a far one keeps the chat muted. In a muted group a
      // mention or a reply to the own user is still announced while mention_alerts is on; in a
      // muted direct chat a mention is not.
      if (b.muted) sum.settings.muted_until = kForever;
      sum.settings.mention_alerts = b.mention_alerts;
      // A new message takes an archived chat out of the archive, but leaves it there when the chat
      // is muted as well.
      if (b.archived) sum.settings.archived_at = "2024-04-01T00:00:00Z";
      sum.settings.marked_unread = b.marked_unread;
      if (b.request_from_bob) sum.request = ChatRequest{"pending", bob_id};
      s.summaries[chat] = sum;
    }
    if (b.window) {
      HistoryWindow w;
      // With window_to below window_from the loop adds nothing, and the window exists but is
      // empty. That differs from having no window, where the merge touches only the entry and asks
      // for no page.
      for (auto seq = b.window_from; seq <= b.window_to; ++seq) {
        Message m = message(chat, seq, bob_id);
        m.rev = b.held_rev;
        w.messages[seq] = m;
      }
      w.newest_seq = b.newest_seq;
      // A window that starts at 5 has older messages before it. When seq 3 arrives it is placed
      // below 5 with no request for 4, and it is neither counted as unread nor announced.
      w.has_more_before = b.window_from > 1;
      // A window with more after it is not at the newest end. Someone else's 21 then changes only
      // the entry, while an own 21 reloads the newest page. In that row the service holds 20
      // messages, so the reloaded window ends at 20.
      w.has_more_after = b.has_more_after;
      s.windows[chat] = w;
    }
    // Following the root is enough to have a reply announced with its thread_root_id; without it
    // the reply has to mention the own user.
    if (b.followed_root) s.thread_follow[message(chat, *b.followed_root, bob_id).id] = true;
    // An entry goes only when the chat, the client id and the own sender all match. An own 11
    // leaves just 12 waiting, while bob's message with the same id, or an entry of another chat,
    // removes nothing.
    for (auto seq : b.pending) s.pending.push_back(pending_entry(chat, seq));
    for (auto seq : b.pending_elsewhere) s.pending.push_back(pending_entry(elsewhere, seq));
    return 0;
  });
  // The log starts empty here, so the queries and list loads checked below come from the merges
  // alone.
  service->clear_requests();

  for (const auto& in : sc.incoming) {
    Message m = message(chat, in.seq, in.mine ? ann_id : bob_id);
    m.rev = in.rev;
    if (in.thread_root) m.thread_root_id = message(chat, *in.thread_root, bob_id).id;
    m.also_in_chat = in.also_in_chat;
    if (in.mentions_me) m.mentions = {ann_id};
    // The preview carries ann_id, the own user, which makes this a reply to the own account.
    if (in.reply_to_me) m.reply_to = ReplyPreview{id_of(0xe1, 1), 4, ann_id, MessageKind::text, "hi", false};
    m.silent = in.silent;
    // silent alone does not hold back an announcement: a silent text is announced, a silent system
    // message is not.
    if (in.system) m.kind = MessageKind::system;
    run(update_history_window(parts(), m, in.notify));
  }

  const After& a = sc.after;
  // The order counts as much as the kinds: pending comes before messages, then conversation, then
  // new_message. The events of a fill follow those of the message that started it.
  EXPECT_EQ(sink.kinds(), a.kinds);
  with_state([&](ChatState& s) {
    if (auto w = s.windows.find(chat); w != s.windows.end()) {
      std::vector<std::int64_t> held;
      for (const auto& [seq, m] : w->second.messages) held.push_back(seq);
      EXPECT_EQ(held, a.window);
      EXPECT_EQ(w->second.newest_seq, a.newest_seq);
    } else {
      EXPECT_TRUE(a.window.empty());
    }
    if (b.in_list) {
      const auto& sum = s.summaries.at(chat);
      EXPECT_EQ(sum.unread_count, a.unread);
      EXPECT_EQ(sum.last_read_seq, a.last_read_seq);
      EXPECT_EQ(sum.last_seq, a.last_seq);
      EXPECT_EQ(sum.settings.archived_at.has_value(), a.archived);
      EXPECT_EQ(sum.settings.marked_unread, a.marked_unread);
      if (a.last_message_rev) {
        EXPECT_EQ(sum.last_message->rev, *a.last_message_rev);
      }
    }
    EXPECT_EQ(s.pending.size(), a.pending_left);
    return 0;
  });
  const auto announced = sink.of<events::NewMessage>();
  ASSERT_EQ(static_cast<int>(announced.size()), a.announced);
  if (!announced.empty()) {
    EXPECT_EQ(announced[0].conversation_id, chat);
    EXPECT_EQ(announced[0].direct, a.direct);
    EXPECT_EQ(announced[0].thread_root_id.has_value(), a.threaded);
    EXPECT_EQ(announced[0].sound, a.sound);
    // The announcement has to describe the first incoming message. This also covers a message that
    // arrives twice, where the second copy must not announce again.
    EXPECT_EQ(announced[0].summary.text, "m" + std::to_string(sc.incoming[0].seq));
  }
  std::vector<std::string> queries;
  for (const auto& r : service->requests())
    if (r.path == "v1/conversations/" + chat_text + "/messages") queries.push_back(r.raw_query);
  EXPECT_EQ(queries, a.page_queries);
  // A chat missing from the list costs one load of the list; a row that does not name a load must
  // cause none.
  EXPECT_EQ(static_cast<int>(requests_to("v1/conversations").size()), a.chat_list_loads);
}

// The scenario's name becomes part of the test name, so it has to be unique and free of spaces and
// punctuation, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(UpdateHistoryWindow, MergeScenario, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& p) { return p.param.name; });

// The events of a merge are written for the web view after the chat-state lock is
// released, and still reach the sink in the order of the changes.
class MergeEventOrder : public ChatFixture {
 protected:
  // A group chat in the list with a window at its newest end, read up to seq 10.
  void chat_with_window() {
    put_read_window(chat, 10, true);
    sink.clear();
  }
  // One locked pass: bob's next message, numbered inside the pass.
  Task<void> merge_next(std::atomic<bool>* in_pass = nullptr) {
    // The next seq is read and the message merged under one lock. If the seq were read before it,
    // two tasks could pick the same number. The lock is held until s goes away at the end of the
    // coroutine, after in_pass has been cleared.
    auto s = co_await cell.lock();
    if (in_pass) in_pass->store(true);
    Message m = message(chat, s->summaries.at(chat).last_seq + 1, bob_id);
    merge_new_message(outlet(), *s, std::move(m), true);
    if (in_pass) in_pass->store(false);
  }
  Task<void> merge_many(int n, std::atomic<int>* done) {
    for (int i = 0; i < n; ++i) co_await merge_next();
    // Counts finished tasks, not merges, so the test below waits for 2.
    ++*done;
  }

  const Uuid chat = id_of(0xc0, 7);
};

TEST_F(MergeEventOrder, TheSinkRunsOnceThePassHasReleasedTheLock) {
  chat_with_window();
  std::atomic<bool> in_pass{false};
  std::atomic<int> inside{0};
  // Sits in front of the recording sink, counts the events that arrive while the pass is marked as
  // running, and hands each one on, so sink still sees them all.
  struct Watch : EventSink {
    std::atomic<bool>& in_pass;
    std::atomic<int>& inside;
    RecordingSink& next;
    Watch(std::atomic<bool>& p, std::atomic<int>& i, RecordingSink& n) : in_pass(p), inside(i), next(n) {}
    void handle_chat_event(ChatEvent event) override {
      if (in_pass.load()) ++inside;
      next.handle_chat_event(std::move(event));
    }
  } watch(in_pass, inside, sink);
  ChatParts p = parts();
  p.out.sink = &watch;
  // The lambda may capture by reference here because its object lives until the end of this
  // statement, and run has finished the task by then.
  run([&]() -> Task<void> {
    auto s = co_await cell.lock();
    in_pass = true;
    merge_new_message(p.out, *s, message(chat, 11, bob_id), true);
    EXPECT_TRUE(sink.kinds().empty());  // queued, nothing written yet
    // Cleared while s still holds the lock. The events are written once the lock is released, so a
    // flag left on until then would count them as inside.
    in_pass = false;
  }());
  EXPECT_EQ(inside.load(), 0);
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"messages", "conversation", "new_message"}));
}

TEST_F(MergeEventOrder, TwoTasksMergingAtOnceReachTheSinkInChangeOrder) {
  chat_with_window();
  constexpr int kEach = 300;
  std::atomic<int> done{0};
  // Nothing orders the two tasks; the lock decides who merges next. As each seq is taken from the
  // entry under that lock, the seqs run from 11 to 610 whichever task comes first.
  for (int t = 0; t < 2; ++t) runtime.spawn(merge_many(kEach, &done));
  ASSERT_TRUE(vy::testing::wait_until([&] { return done.load() == 2; }));

  // Each merge shows as its message, then the entry it left, then the announcement;
  // the seqs and the unread count rise by one from merge to merge. The window the bound
  // trimmed goes out whole after its pass's announcement: left out here.
  std::vector<ChatEvent> events;
  for (auto& e : sink.take()) {
    const auto* whole = std::get_if<events::Messages>(&e);
    if (whole && whole->reset) {
      // A whole window may come only straight after an announcement, so it never splits the three
      // events of a merge. The positions computed below depend on that.
      ASSERT_TRUE(!events.empty() && std::holds_alternative<events::NewMessage>(events.back()));
      continue;
    }
    events.push_back(std::move(e));
  }
  ASSERT_EQ(events.size(), static_cast<std::size_t>(3 * 2 * kEach));
  for (int k = 0; k < 2 * kEach; ++k) {
    // Merge k owns the events 3k to 3k + 2. The first, k = 0, is seq 11 with one unread; the last,
    // k = 599, is seq 610 with 600 unread.
    const std::int64_t seq = 11 + k;
    const auto* messages = std::get_if<events::Messages>(&events[3 * k]);
    const auto* entry = std::get_if<events::ConversationEvent>(&events[3 * k + 1]);
    ASSERT_TRUE(messages && entry && std::holds_alternative<events::NewMessage>(events[3 * k + 2])) << "merge " << k;
    ASSERT_EQ(messages->messages.size(), 1u);
    EXPECT_EQ(boost::json::parse(messages->messages[0].json).at("seq").as_int64(), seq);
    const auto item = boost::json::parse(entry->item.json);
    EXPECT_EQ(item.at("unread_count").to_number<std::int64_t>(), k + 1);
    EXPECT_EQ(item.at("last_message").at("seq").as_int64(), seq);
  }
}

// A busy chat left open holds a bounded window: past the bound the oldest messages give
// way a batch at a time, the page is sent the window as it now stands, and paging back
// brings the dropped ones again. What the page shows of a chat scrolled back stays.
class WindowBound : public ChatFixture {
 protected:
  // Fills the window exactly to the bound, so that one more message crosses it. The service gets
  // one message more than the window, so the seq merged next exists there too and older pages can
  // be fetched.
  Uuid full_window() {
    const std::string chat_text = conversation();
    post(chat_text, static_cast<int>(kMaxWindowMessages) + 1, bob);
    const Uuid chat = *Uuid::parse(chat_text);
    with_state([&](ChatState& s) {
      s.own_user_id = ann_id;
      s.summaries[chat] = summary(chat);
      s.summaries[chat].last_seq = kFull;
      HistoryWindow w;
      for (std::int64_t seq = 1; seq <= kFull; ++seq) w.messages.emplace(seq, message(chat, seq, bob_id));
      w.newest_seq = kFull;
      s.windows[chat] = std::move(w);
      return 0;
    });
    return chat;
  }
  // Seqs start at 1, so this number is both the size of the full window and its highest seq.
  static constexpr auto kFull = static_cast<std::int64_t>(kMaxWindowMessages);
};

TEST_F(WindowBound, AWindowAtTheNewestMessagesKeepsABoundedNumberAndPagesBack) {
  const Uuid chat = full_window();
  run(update_history_window(parts(), message(chat, kFull + 1, bob_id), false));
  auto window = with_state([&](ChatState& s) { return s.windows.at(chat); });
  // Keeping n messages that end at kFull + 1 starts at kFull + 2 - n, where n is the bound less
  // one batch.
  const auto first = kFull + 2 - static_cast<std::int64_t>(kMaxWindowMessages - kTrimBatch);
  // A trim goes a batch below the bound, so the next messages have room again and do not each
  // cause another trim.
  EXPECT_EQ(window.messages.size(), kMaxWindowMessages - kTrimBatch);
  EXPECT_EQ(window.messages.begin()->first, first);
  EXPECT_EQ(window.messages.rbegin()->first, kFull + 1);
  // The dropped messages still exist on the service. Without this flag load_older would take the
  // window's start for the start of the chat and ask nothing.
  EXPECT_TRUE(window.has_more_before);
  // The page is given the window whole, so that its rows begin where the window does.
  const auto shown = sink.of<events::Messages>();
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(shown.back().reset);
  EXPECT_TRUE(shown.back().has_more_before);
  EXPECT_EQ(seqs_of(shown.back().messages).front(), first);
  EXPECT_EQ(shown.back().messages.size(), kMaxWindowMessages - kTrimBatch);

  ASSERT_TRUE(run(load_older(parts(), chat)));
  window = with_state([&](ChatState& s) { return s.windows.at(chat); });
  // The page before first ends at first - 1, so its fifty messages join the window without a hole.
  EXPECT_EQ(window.messages.begin()->first, first - 50);
  EXPECT_TRUE(window.has_more_before);
}

TEST_F(WindowBound, WhatThePageShowsStays) {
  struct Case {
    std::optional<std::int64_t> shown_from;  // the oldest seq the page shows; none: at the newest
    std::int64_t first_kept;
  };
  const auto bound_cut = kFull + 2 - static_cast<std::int64_t>(kMaxWindowMessages - kTrimBatch);
  // The cut stops at the oldest seq shown, and it waits while less than a batch would go. Shown
  // from 90, only 1 to 89 could go, so all stay; shown from 101, 1 to 100 go. With bound_cut + 50
  // the bound's own cut is the lower one and is used.
  const std::vector<Case> cases = {
      {std::nullopt, bound_cut},
      {1, 1},                   // the page shows the oldest: nothing goes
      {90, 1},                  // less than a batch lies before the page: it waits
      {101, 101},               // everything before the page goes
      {bound_cut + 50, bound_cut},  // the page within the bound: the bound cuts
  };
  for (const auto& c : cases) {
    // Each row needs a chat of its own: a floor or a trimmed window from the row before would
    // change where the next cut falls.
    const Uuid chat = full_window();
    (void)run(chat_open(parts(), chat));
    run(chat_view_moved(parts(), chat, c.shown_from));
    // Empties the sink, so that shown holds only what the merge sends.
    sink.take();
    run(update_history_window(parts(), message(chat, kFull + 1, bob_id), false));
    auto window = with_state([&](ChatState& s) { return s.windows.at(chat); });
    EXPECT_EQ(window.messages.begin()->first, c.first_kept) << c.shown_from.value_or(-1);
    EXPECT_EQ(window.messages.rbegin()->first, kFull + 1);
    const auto shown = sink.of<events::Messages>();
    ASSERT_FALSE(shown.empty());
    // When nothing is trimmed, the last messages event holds just the new message and no reset.
    // After a trim it is the whole window, starting at the first seq kept.
    EXPECT_EQ(shown.back().reset, c.first_kept != 1) << c.shown_from.value_or(-1);
    EXPECT_EQ(seqs_of(shown.back().messages).front(), c.first_kept == 1 ? kFull + 1 : c.first_kept);
  }

  // Back at the newest, or another chat opened: the bound cuts again.
  const Uuid chat = full_window();
  (void)run(chat_open(parts(), chat));
  run(chat_view_moved(parts(), chat, 1));
  // No seq means the view is back at the newest, which removes the floor of 1 set on the line
  // before. With that floor in place nothing would be cut.
  run(chat_view_moved(parts(), chat, std::nullopt));
  run(update_history_window(parts(), message(chat, kFull + 1, bob_id), false));
  EXPECT_EQ(with_state([&](ChatState& s) { return s.windows.at(chat).messages.begin()->first; }), bound_cut);
  const Uuid other = full_window();
  (void)run(chat_open(parts(), other));
  run(chat_view_moved(parts(), other, 1));
  // Closing the chat ends its floor as well, so the window is cut although the view last reported
  // seq 1.
  run(chat_close(parts()));
  run(update_history_window(parts(), message(other, kFull + 1, bob_id), false));
  EXPECT_EQ(with_state([&](ChatState& s) { return s.windows.at(other).messages.begin()->first; }), bound_cut);
}

// The page's word on where it stands is taken only for the open chat and a seq of its
// window; anything else is refused and the floor stays as it was.
TEST_F(WindowBound, AViewOfAChatNotOpenOrOutsideItsWindowIsRefused) {
  const Uuid chat = full_window();
  const Uuid other = full_window();
  (void)run(chat_open(parts(), chat));
  // Sets the floor that each refused call below has to leave at 200.
  ASSERT_TRUE(run(chat_view_moved(parts(), chat, 200)));
  struct Case {
    const char* what;
    Uuid conversation;
    std::optional<std::int64_t> oldest;
    const char* code;
  };
  // The window holds 1 to kFull, so 0 and kFull + 1 lie just outside it. Seq 1 is inside the other
  // chat's window, so its refusal is about the chat not being open and not about the seq.
  const std::vector<Case> cases = {
      {"a chat not open", other, 1, "client.wrong_state"},
      {"a chat not open, at its newest", other, std::nullopt, "client.wrong_state"},
      {"before the window", chat, 0, "request.invalid"},
      {"past the newest", chat, kFull + 1, "request.invalid"},
      {"far out", chat, std::int64_t{1} << 60, "request.invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = run(chat_view_moved(parts(), c.conversation, c.oldest));
    ASSERT_FALSE(r);
    EXPECT_EQ(client_error_code(r.error()), c.code);
    with_state([&](ChatState& s) {
      // One floor in all: a refused call must not add an entry for the other chat either.
      EXPECT_EQ(s.view_floors.size(), 1u);
      EXPECT_EQ(s.view_floors.at(chat), 200);
      return 0;
    });
  }
}

// A floor holds the window only so far: past kMaxHeldForView messages the bound trims as
// at the newest and the floor goes, so a long burst into a chat scrolled back stays
// bounded.
TEST_F(WindowBound, AFloorHoldsTheWindowOnlySoFar) {
  const Uuid chat = full_window();
  (void)run(chat_open(parts(), chat));
  ASSERT_TRUE(run(chat_view_moved(parts(), chat, 1)));
  const auto held_to = static_cast<std::int64_t>(kMaxHeldForView);
  // Each message follows the one before, so no gap is filled on the way. The floor at 1 keeps the
  // window growing past kMaxWindowMessages.
  for (std::int64_t seq = kFull + 1; seq <= held_to; ++seq)
    run(update_history_window(parts(), message(chat, seq, bob_id), false));
  auto size = with_state([&](ChatState& s) { return s.windows.at(chat).messages.size(); });
  EXPECT_EQ(size, kMaxHeldForView);  // everything the page could scroll to stays
  sink.take();
  // One message over kMaxHeldForView gives up the floor. The window drops at once to the size of a
  // normal trim, not back to kMaxHeldForView.
  run(update_history_window(parts(), message(chat, held_to + 1, bob_id), false));
  with_state([&](ChatState& s) {
    const auto& w = s.windows.at(chat);
    EXPECT_EQ(w.messages.size(), kMaxWindowMessages - kTrimBatch);
    EXPECT_EQ(w.messages.rbegin()->first, held_to + 1);
    EXPECT_TRUE(w.has_more_before);
    // The floor named seq 1, which the window no longer holds, so it goes together with the
    // messages.
    EXPECT_FALSE(s.view_floors.contains(chat));
    return 0;
  });
  const auto shown = sink.of<events::Messages>();
  ASSERT_FALSE(shown.empty());
  // The rows the view stood on are gone, so it must be told to start over from the window as it
  // now is.
  EXPECT_TRUE(shown.back().reset);
}

}  // namespace
}  // namespace murmelo::core::test
