// The one emitter: the connection and online bookkeeping, which kinds mark the local
// copy dirty, messages completed from the local history on their way out, and the
// attachment index of encrypted messages.

#include "chat/state/emit.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <mutex>
#include <thread>

#include "chat/state/chat_state.h"
#include "chat/state/list_events.h"
#include "chat_records.h"
#include "support/wait.h"

namespace murmelo::core {
namespace {

using test::attachment;
using test::id_of;

// Stands in for the local history. It completes an encrypted message by giving it a fixed text, so
// a test can tell from the JSON that leaves the emitter whether the message passed through here
// first.
class History : public LocalHistory {
 public:
  bool is_open() const override { return open; }
  // Counts the call before it looks at the kind, so checked is the number of messages handed over,
  // not of those decrypted. A message of another kind keeps its kind and body.
  void check_local_consistency(Message& m) override {
    ++checked;
    if (m.kind == MessageKind::encrypted) {
      m.kind = MessageKind::text;
      m.body = "decrypted";
    }
  }
  std::optional<Message> message_by_id(const Uuid&) override { return std::nullopt; }
  // Setting this to false makes is_open report a closed history while the object itself is still
  // passed in, which is a different case from a null pointer.
  bool open = true;
  int checked = 0;
};

class EmitTest : public ::testing::Test {
 protected:
  // Copies the history pointer into the parts on each call. A test can therefore set history in
  // its body, and the next out() carries it; an outlet taken earlier would not be the place to
  // look for the change.
  ChatOutlet out() {
    parts.local_history = history;
    return parts.outlet();
  }
  std::vector<ChatEvent> events() { return parts.sink.events(); }
  // Copies the users under the bookkeeping mutex into an ordered set, so comparisons don't depend
  // on the order in which the bookkeeping holds them. It takes the lock itself: calling it while
  // the test holds that mutex would lock it twice on one thread.
  std::set<Uuid> online() {
    std::lock_guard lock(bookkeeping.mutex);
    return {bookkeeping.online_users.begin(), bookkeeping.online_users.end()};
  }
  // Each call gives the same message id and conversation id, so two results count as one message
  // until a test changes the id. The files get the ids (0xa0, 0), (0xa0, 1) and so on; the cast to
  // one byte would make them repeat after 256.
  static Message encrypted(std::size_t files) {
    Message m;
    m.id = id_of(0xe0, 1);
    m.conversation_id = id_of(0xc0, 1);
    m.kind = MessageKind::encrypted;
    m.created_at = "2024-05-01T10:00:00Z";
    for (std::size_t i = 0; i < files; ++i) m.attachments.push_back(attachment(id_of(0xa0, static_cast<std::uint8_t>(i))));
    return m;
  }

  // Stands before the references below, which bind to its members while the fixture is being
  // built; members are initialised in the order they are declared.
  test::OutletParts parts;
  EventBookkeeping& bookkeeping = parts.bookkeeping;
  DirtyFlag& dirty = parts.dirty;
  AttachmentIndex& index = parts.attachments;
  // Null unless a test sets it, so by default the emitter works with no history at all.
  LocalHistory* history = nullptr;
};

TEST_F(EmitTest, BookkeepingAndTheDirtyFlag) {
  struct Case {
    std::string name;
    ChatEvent event;
    bool dirty;
  };
  // The kinds that mark the copy dirty are the chat list, a chat's entry or removal, its details
  // and its messages. The others, among them pins, threads and pending messages, pass without
  // marking it.
  const std::vector<Case> cases = {
      {"connection", events::Connection{ConnectionState::online}, false},
      {"presence", events::Presence{id_of(1, 1), true, std::nullopt, std::nullopt}, false},
      {"online", events::Online{{id_of(1, 2)}}, false},
      {"conversations", events::Conversations{}, true},
      {"conversation", events::ConversationEvent{{"{}"}}, true},
      {"conversation removed", events::ConversationRemoved{id_of(0xc0, 1)}, true},
      {"details", events::Details{{"{}"}}, true},
      {"messages", events::Messages{}, true},
      {"pending", events::Pending{}, false},
      {"pins", events::Pins{}, false},
      {"thread", events::Thread{}, false},
      {"new message", events::NewMessage{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each case because the emitter is expected to set the mark and not to clear
    // it. Otherwise the true left by "messages" would still stand when "pending" is checked.
    dirty = false;
    emit_event(out(), c.event);
    EXPECT_EQ(dirty.load(), c.dirty);
  }
  // The mark decides nothing about delivery: the kinds that leave it alone reach the sink as well.
  EXPECT_EQ(events().size(), cases.size());
  std::lock_guard lock(bookkeeping.mutex);
  // A new bookkeeping starts as connecting, so online here can come only from the first case. It
  // also shows that the eleven events after it left the connection state alone.
  EXPECT_EQ(bookkeeping.connection, ConnectionState::online);
}

TEST_F(EmitTest, OnlineUsers) {
  emit_event(out(), events::Presence{id_of(1, 1), true, std::nullopt, std::nullopt});
  // Going offline while absent from the set changes nothing there, but the event is still
  // delivered, hence the two events counted below.
  emit_event(out(), events::Presence{id_of(1, 2), false, std::nullopt, std::nullopt});  // not in the set
  EXPECT_EQ(online(), (std::set<Uuid>{id_of(1, 1)}));
  EXPECT_EQ(events().size(), 2u);
  // A full list replaces the set and is not merged into it: user 1 disappears without an offline
  // event of its own, and the repeated user 3 is held once.
  emit_event(out(), events::Online{{id_of(1, 3), id_of(1, 3), id_of(1, 4)}});
  EXPECT_EQ(online(), (std::set<Uuid>{id_of(1, 3), id_of(1, 4)}));
  emit_event(out(), events::Presence{id_of(1, 3), false, std::nullopt, std::nullopt});
  EXPECT_EQ(online(), (std::set<Uuid>{id_of(1, 4)}));
  // An empty list is a valid answer, meaning that nobody is online, and clears the set.
  emit_event(out(), events::Online{});
  EXPECT_TRUE(online().empty());
}

TEST_F(EmitTest, CarriedMessagesAreCompletedFromTheLocalHistory) {
  History h;
  // The fixture keeps a plain pointer to a local of this test, so out() may be used with it only
  // while h is alive.
  history = &h;
  ConversationSummary with_last;
  with_last.id = id_of(0xc0, 1);
  with_last.last_message = encrypted(0);
  ConversationSummary without;
  without.id = id_of(0xc0, 2);
  emit_messages(out(), with_last.id, {encrypted(0)}, false, true, false);
  emit_conversation(out(), with_last);
  emit_conversation(out(), without);  // nothing to complete
  emit_pins(out(), with_last.id, {encrypted(0)});
  ThreadUpdate thread;
  thread.conversation_id = with_last.id;
  thread.root = encrypted(0);
  thread.messages = {encrypted(0)};
  emit_thread(out(), thread);
  // One message from the list, one last message, one pin, and two from the thread, its root and
  // its single reply, make five. The entry without a last message adds none.
  EXPECT_EQ(h.checked, 5);

  const auto all = events();
  // Returns the value itself and not a reference, as the parsed document is a temporary that is
  // gone when the lambda returns.
  auto body = [](const events::RecordJson& r) { return boost::json::parse(r.json).at("body"); };
  EXPECT_EQ(body(std::get<events::Messages>(all[0]).messages[0]), "decrypted");
  // Events keep the order of the calls, so the entry with a last message is at 1. The one at 2 has
  // nothing to compare, and the pins follow at 3.
  EXPECT_EQ(boost::json::parse(std::get<events::ConversationEvent>(all[1]).item.json).at("last_message").at("body"),
            "decrypted");
  EXPECT_EQ(body(std::get<events::Pins>(all[3]).items[0]), "decrypted");
  EXPECT_EQ(body(std::get<events::Thread>(all[4]).root), "decrypted");
  const auto& m = std::get<events::Messages>(all[0]);
  // The call passed false, true, false: the single true has to arrive as has_more_before and must
  // not slip into reset.
  EXPECT_TRUE(m.has_more_before);
  EXPECT_FALSE(m.reset);
}

TEST_F(EmitTest, AnEntryWrittenWithItsLastMessagesViewIsTheSameText) {
  ConversationSummary s;
  s.id = id_of(0xc0, 1);
  s.kind = ConversationKind::group;
  // The title, and the body below, contain the very words of an empty last_message field. A writer
  // that put the view in place by searching the text for that field must not be led to these
  // spots, where the quotes are escaped.
  s.title = R"(a "last_message":null title)";
  Message last = encrypted(0);
  last.kind = MessageKind::text;
  last.body = R"(also "last_message":null)";
  s.last_message = last;
  s.draft = Draft{std::nullopt, "unsent", std::nullopt, std::nullopt, "2024-05-01T10:00:00Z"};
  const auto view = std::make_shared<MessageView>(last);
  emit_completed_message(out(), view, false, false);
  // The same entry goes out twice, first written whole from the summary, then with its last
  // message taken from the view. The two texts must agree to the byte, so a reader can't tell
  // which way was used.
  emit_conversation(out(), s);
  emit_conversation(out(), s, view);
  const auto all = events();
  ASSERT_EQ(all.size(), 3u);
  const auto& plain = std::get<events::ConversationEvent>(all[1]).item.json;
  EXPECT_EQ(std::get<events::ConversationEvent>(all[2]).item.json, plain);
  EXPECT_EQ(s.last_message, last);  // the entry keeps its last message
  // The message event and the view give one and the same text, so the view can serve both the
  // message and the entry.
  EXPECT_EQ(view->json(), std::get<events::Messages>(all[0]).messages[0].json);
}

// Within one locked pass the events that carry the same message share its view, and a
// view's last holder takes its JSON: each event still reads as it does written alone.
TEST_F(EmitTest, EventsSharingAViewInOnePassAreWrittenAsEachAlone) {
  struct WrittenSink : EventSink {
    // Writes the JSON at the moment of delivery instead of storing the event. The event, and with
    // it its share of the view, ends with this call, so a later event can find itself the last
    // holder, which is the situation under test.
    void handle_chat_event(ChatEvent event) override {
      std::string text;
      write_chat_event_json(event, text);
      texts.push_back(std::move(text));
    }
    std::vector<std::string> texts;
  };
  struct Step {
    bool entry;  // the chat-list entry, else the message event
    // Index into both messages and views, which are built in the same order.
    std::size_t view;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"a message, then its entry", {{false, 0}, {true, 0}}},
      {"the entry first", {{true, 0}, {false, 0}}},
      {"the message twice, then its entry", {{false, 0}, {false, 0}, {true, 0}}},
      {"an entry of another message", {{false, 0}, {true, 1}}},
      {"two messages, their entries the other way round", {{false, 0}, {false, 1}, {true, 1}, {true, 0}}},
  };
  std::vector<Message> messages = {encrypted(0), encrypted(1)};
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // The ids must differ, since encrypted() gives both messages the same one and the entries
    // could not be told apart.
    messages[i].id = id_of(0xe0, static_cast<std::uint8_t>(i + 1));
    messages[i].kind = MessageKind::text;
    // The line break and the quotes need escaping in JSON, so text taken over from a view without
    // its escapes, or escaped twice, would differ. The number tells which message a text belongs
    // to.
    messages[i].body = "line one\nsaid \"" + std::to_string(i) + "\"";
  }
  // Held: inside a pass; kept: the caller still holds the views when the pass ends.
  auto written = [&](const Case& c, bool held, bool kept) {
    WrittenSink sink;
    EventQueue queue;
    // Built by hand because this run needs its own sink and a queue it can hold; the bookkeeping,
    // the mark and the index are still the fixture's.
    const ChatOutlet out{.sink = &sink, .bookkeeping = bookkeeping, .local_copy_dirty = dirty,
                         .attachment_index = index, .queue = &queue};
    std::vector<SharedMessageView> views;
    // New views for each run, so that no run finds JSON that an earlier one wrote or took away.
    for (const auto& m : messages) views.push_back(std::make_shared<MessageView>(m));
    if (held) queue.hold();
    for (const Step& step : c.steps) {
      if (step.entry) {
        ConversationSummary s;
        s.id = messages[step.view].conversation_id;
        s.kind = ConversationKind::group;
        s.title = "Team";
        s.last_message = messages[step.view];
        // The summary carries the whole last message as well as the view, so the entry can be
        // written even when the view belongs to another event too.
        emit_conversation(out, s, views[step.view]);
      } else {
        emit_completed_message(out, views[step.view], false, true);
      }
    }
    // Must come before the release: the queued events are then the only holders left, and the one
    // delivered last for a view is that view's last holder.
    if (!kept) views.clear();
    if (held) queue.release();
    return sink.texts;
  };
  for (const auto& c : cases) {
    // The yardstick: with no pass held each event is written at once, and as the caller keeps the
    // views, no event is the last holder.
    const auto alone = written(c, false, true);
    ASSERT_EQ(alone.size(), c.steps.size()) << c.name;
    // Checks the yardstick itself, since three equally wrong runs would agree. For "an entry of
    // another message" the first text must contain message 0 and the second message 1. The
    // backslash in the pattern is the JSON escape before the quote.
    for (std::size_t i = 0; i < alone.size(); ++i)
      EXPECT_NE(alone[i].find(R"(said \")" + std::to_string(c.steps[i].view)), std::string::npos) << c.name;
    EXPECT_EQ(written(c, true, false), alone) << c.name;
    EXPECT_EQ(written(c, true, true), alone) << c.name;
  }
}

TEST_F(EmitTest, RememberIndexesTheFilesOfEncryptedMessages) {
  History h;
  Message three = encrypted(3);
  // Without a history the call leaves both the message and the index as they were, so the kind is
  // still encrypted and the same message can be used again below.
  remember_message(nullptr, index, three);  // no history: nothing at all
  EXPECT_EQ(three.kind, MessageKind::encrypted);
  EXPECT_FALSE(index.find(id_of(0xa0, 0)));

  // On return the kind has become text, yet the files are indexed: a test for encrypted made after
  // the history has run would miss them. Each file is found by its id and leads to the message and
  // its position, so file 2 gives {three.id, 2}.
  remember_message(&h, index, three);
  EXPECT_EQ(three.body, "decrypted");
  for (std::uint8_t i = 0; i < 3; ++i)
    EXPECT_EQ(index.find(id_of(0xa0, i)), (AttachmentPlace{three.id, i}));

  // A message that arrives unencrypted is not indexed, even with a history that is open. It gets
  // ids of its own so that a hit could not stem from the message before.
  Message plain = encrypted(1);
  plain.kind = MessageKind::file;
  plain.id = id_of(0xe0, 2);
  plain.attachments[0].id = id_of(0xa0, 9);
  remember_message(&h, index, plain);
  EXPECT_FALSE(index.find(id_of(0xa0, 9)));

  Message single = encrypted(0);
  // The single attachment field is indexed too, at position 0, like the first of a list.
  single.attachment = attachment(id_of(0xa0, 8));
  remember_message(&h, index, single);
  EXPECT_EQ(index.find(id_of(0xa0, 8)), (AttachmentPlace{single.id, 0}));

  // A closed history counts as none: the message is neither completed nor indexed, even though the
  // pointer is set.
  h.open = false;
  Message closed = encrypted(1);
  closed.attachments[0].id = id_of(0xa0, 7);
  remember_message(&h, index, closed);
  EXPECT_FALSE(index.find(id_of(0xa0, 7)));
  EXPECT_EQ(closed.kind, MessageKind::encrypted);
}

// The queue between the locked passes and the sink: what is published keeps the order
// of the changes, however the passes' ends and the deliveries interleave. Each event
// is a cleared-history mark whose seq names it.
class QueueOrderSink : public EventSink {
 public:
  void handle_chat_event(ChatEvent event) override {
    const std::int64_t seq = std::get<events::HistoryCleared>(event).cleared_seq;
    // Runs before the number is recorded and outside the mutex. A test can block a delivery here
    // while another thread still reads seqs(), and a number shows up there only after its hook has
    // returned. The hook is read without a lock, so it must be set before events flow.
    if (on_event) on_event(seq);
    std::lock_guard lock(mutex_);
    seqs_.push_back(seq);
  }
  std::vector<std::int64_t> seqs() {
    std::lock_guard lock(mutex_);
    return seqs_;
  }
  std::function<void(std::int64_t)> on_event;

 private:
  std::mutex mutex_;
  std::vector<std::int64_t> seqs_;
};

// The conversation is the same for all marks and plays no part; the seq alone tells them apart.
ChatEvent queue_mark(std::int64_t seq) { return events::HistoryCleared{id_of(0xc0, 1), seq}; }

// A second pass takes the lock between the first one's unlock and its delivery, and
// ends first: it publishes the first pass's events before its own, and the first
// pass's end then has nothing left to publish.
TEST(EventQueueOrder, APassBetweenAnotherPassesUnlockAndItsDeliveryPublishesBehindIt) {
  EventQueue queue;
  QueueOrderSink sink;
  queue.hold();  // the first pass
  queue.push(&sink, queue_mark(1));
  queue.push(&sink, queue_mark(2));
  EXPECT_TRUE(sink.seqs().empty());  // nothing leaves inside a pass
  // Two holds on one thread play the two overlapping passes, so the interleaving is fixed and
  // needs no timing.
  queue.hold();  // the lock is let go and taken by the second pass
  queue.push(&sink, queue_mark(3));
  // One hold is still open here, yet everything queued goes out: a release publishes what is there
  // and does not wait for the count of holds to reach zero.
  queue.release();  // the second pass ends
  EXPECT_EQ(sink.seqs(), (std::vector<std::int64_t>{1, 2, 3}));
  queue.release();  // the first pass's end
  queue.push(&sink, queue_mark(4));  // outside any pass: at once
  EXPECT_EQ(sink.seqs(), (std::vector<std::int64_t>{1, 2, 3, 4}));
}

// A pass that ends while another thread's delivery is writing waits for it: its own
// events follow what is being written, and have reached the sink once its end returns.
TEST(EventQueueOrder, APassEndingDuringAnotherDeliveryReturnsOnceItsEventsArePublished) {
  EventQueue queue;
  QueueOrderSink sink;
  std::atomic<bool> writing{false};
  std::atomic<bool> go{false};
  std::atomic<bool> second_ended{false};
  std::atomic<bool> second_ended_before_its_event{false};
  // Stops the delivery of 1 until go is set, which keeps the queue in the middle of a delivery for
  // as long as the test needs. When 2 arrives, it notes whether the second thread's release had
  // already returned.
  sink.on_event = [&](std::int64_t seq) {
    if (seq == 1) {
      writing = true;
      while (!go.load()) std::this_thread::yield();
    }
    if (seq == 2 && second_ended.load()) second_ended_before_its_event = true;
  };
  // Pushed outside any pass, so the delivery runs on this thread and stays inside the hook.
  std::thread first([&] { queue.push(&sink, queue_mark(1)); });
  // The second pass may start only once the delivery of 1 is surely under way; otherwise 2 could
  // be the first to reach the sink.
  ASSERT_TRUE(vy::testing::wait_until([&] { return writing.load(); }));
  std::atomic<bool> queued{false};
  std::thread second([&] {
    queue.hold();
    queue.push(&sink, queue_mark(2));
    // Set before the release, because the release is expected to block until go is set. Waiting
    // for the release to return at this point would be a deadlock.
    queued = true;
    queue.release();
    second_ended = true;
  });
  ASSERT_TRUE(vy::testing::wait_until([&] { return queued.load(); }));
  go = true;
  // Joined before the first thread on purpose: both numbers must be there as soon as the second
  // pass has ended, with no help from the end of the first thread.
  second.join();
  EXPECT_FALSE(second_ended_before_its_event.load());
  EXPECT_EQ(sink.seqs(), (std::vector<std::int64_t>{1, 2}));
  first.join();
  // Checked again after the first thread has finished, to show that its own end publishes nothing
  // twice.
  EXPECT_EQ(sink.seqs(), (std::vector<std::int64_t>{1, 2}));
}

// The lists the state holds as records leave as their JSON and read back as they were.
TEST(ChatStateRecord, HeldListsLeaveAsTheirRecordsAndReadBackWhole) {
  Folder work;
  work.id = id_of(0xf0, 1);
  work.position = 2;
  work.pinned_chat_ids = {id_of(0xf0, 2)};
  work.input.name = "Work";
  work.input.icon = "i:briefcase";
  work.input.include_types = {"group"};
  const FolderList folders{7, {work}};
  // Equality of the whole record is compared, so a field that the writer leaves out or the reader
  // ignores makes this fail once it holds something other than its default.
  EXPECT_EQ(json::read_text<FolderList>(folders_event(folders).list.json, json::Rules::stored), folders);
  MyStickers mine;
  mine.picker = {id_of(0x57, 1)};
  EXPECT_EQ(json::read_text<MyStickers>(stickers_event(mine).mine.json, json::Rules::stored), mine);
  Contact contact;
  contact.user.id = id_of(0xc0, 1);
  contact.user.display_name = "Cara";
  contact.source = ContactSource::chat;
  contact.added_at = "2026-01-01T00:00:00Z";
  const auto event = contacts_event({contact});
  ASSERT_EQ(event.items.size(), 1u);
  EXPECT_EQ(json::read_text<Contact>(event.items[0].json, json::Rules::stored), contact);
  // A list that was never loaded and a loaded list with nothing in it must stay distinct: null for
  // the first, [] for the second.
  EXPECT_EQ(list_json(std::optional<std::vector<Contact>>{}), "null");  // never loaded
  EXPECT_EQ(list_json(std::optional<std::vector<BlockedPerson>>{std::vector<BlockedPerson>{}}), "[]");
  // The list is made of the same record texts that the event carries, between brackets, so one
  // contact reads the same by either way.
  EXPECT_EQ(list_json(std::optional<std::vector<Contact>>{{contact}}), "[" + event.items[0].json + "]");
}

TEST(ChatStateRecord, ANewStateIsEmpty) {
  ChatState s;
  EXPECT_TRUE(s.summaries.empty() && s.windows.empty() && s.details.empty() && s.pins.empty() && s.pending.empty());
  EXPECT_FALSE(s.open_thread || s.open_conversation || s.own_user_id || s.edit_window_seconds);
  // These are empty optionals and not empty lists: a new state says "not loaded yet", which is not
  // the same as "there are none".
  EXPECT_FALSE(s.folders || s.stickers || s.contacts || s.blocks || s.spaces);
  EventBookkeeping b;
  EXPECT_EQ(b.connection, ConnectionState::connecting);

  std::unordered_map<Uuid, std::int64_t> counters;
  // Creates the counter when it is missing and afterwards moves it upwards only: 5, then 3 leaves
  // 5, then 8 gives 8. A late, lower value can't take a counter back.
  raise_to(counters, id_of(1, 1), 5);
  raise_to(counters, id_of(1, 1), 3);
  EXPECT_EQ(counters.at(id_of(1, 1)), 5);
  raise_to(counters, id_of(1, 1), 8);
  EXPECT_EQ(counters.at(id_of(1, 1)), 8);
}

TEST(HistoryWindowRecord, TheTop) {
  // The top is the larger of newest_seq and the highest message held. With 12 known, message 10
  // leaves it at 12, and message 15 lifts it to 15 although newest_seq is unchanged.
  HistoryWindow w;
  w.newest_seq = 12;
  EXPECT_EQ(w.top(), 12);
  w.messages[10] = Message{};
  EXPECT_EQ(w.top(), 12);
  w.messages[15] = Message{};
  EXPECT_EQ(w.top(), 15);
}

}  // namespace
}  // namespace murmelo::core
