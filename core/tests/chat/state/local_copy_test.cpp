// Saving the local copy from the chat state into a real state.db: which chats are
// kept, what the row holds, when nothing is written, and that a stale snapshot never
// replaces a newer one.

#include "chat/state/local_copy.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <fstream>
#include <thread>

#include "logging/log.h"
#include "runtime/timer.h"
#include "session/end_local_session.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace murmelo::core {
namespace {

using namespace std::chrono_literals;

// Builds a fixed id that is well formed as a random UUID: byte 6 carries version 4 and byte 8 the
// variant. The number goes into the last two bytes, high byte first, so 300 gives 1 and 44;
// anything above 65535 would repeat an earlier id.
Uuid id_of(std::uint8_t kind, std::uint32_t n) {
  std::array<std::uint8_t, 16> b{};
  b[0] = kind;
  b[6] = 0x40;
  b[8] = 0x80;
  b[14] = static_cast<std::uint8_t>(n >> 8);
  b[15] = static_cast<std::uint8_t>(n);
  return Uuid(b);
}

Me me_of(const Uuid& id) {
  Me me;
  me.id = id;
  me.username = "ann";
  me.display_name = "Ann";
  return me;
}

// The ids come from the seq alone, so messages with the same seq in two chats share their id.
// Tests here tell them apart by conversation and seq.
Message message(const Uuid& conversation, std::int64_t seq) {
  Message m;
  m.id = id_of(0xe0, static_cast<std::uint32_t>(seq));
  m.conversation_id = conversation;
  m.seq = seq;
  m.sender_id = id_of(0xa0, 1);
  m.client_msg_id = id_of(0xf0, static_cast<std::uint32_t>(seq));
  m.body = "m" + std::to_string(seq);
  m.created_at = "2024-05-01T10:00:00Z";
  return m;
}

class LocalCopyTest : public ::testing::Test {
 protected:
  LocalCopyTest() {
    session.local_store = LocalFiles{dir / "files", std::make_shared<LocalStore>()};
    session.blocking = &runtime.blocking_pool();
    session.credentials = std::make_shared<MemoryCredentialStore>();
    session.credential_entry = {"test.vy", "session"};
    // Comes last, so that each test starts signed in as alice, with a real store in the temporary
    // folder behind the session.
    sign_in();
  }
  // Ends the running tasks while the members they use still exist. The session, the chat state and
  // the mark are declared after the runtime and so are destroyed before it; without this, a task
  // could still touch them.
  ~LocalCopyTest() override { runtime.shutdown(); }

  void sign_in(AuthState state) {
    // Gives the session a clone, so the fixture still has the key for reading the row back after a
    // sign-out has dropped the account.
    session.session.account = SessionAccount{alice, key.clone()};
    session.session.state = std::move(state);
  }
  void sign_in() { sign_in(AuthState::signed_in(me_of(alice))); }

  // A chat in the list, with details and a window of `messages` messages.
  ConversationSummary& add_chat(ChatState& s, std::uint32_t n, std::optional<std::string> at,
                                std::int64_t messages = 2) {
    ConversationSummary summary;
    summary.id = id_of(0xc0, n);
    summary.kind = ConversationKind::group;
    summary.title = "chat " + std::to_string(n);
    summary.last_message_at = std::move(at);
    // Each chat gets an unsent draft, so that the tests can show that drafts stay out of the
    // snapshot.
    summary.draft = Draft{std::nullopt, "unsent", std::nullopt, std::nullopt, "2024-05-01T00:00:00Z"};
    Conversation details;
    details.id = summary.id;
    details.kind = summary.kind;
    details.created_by = alice;
    details.created_at = "2024-01-01T00:00:00Z";
    s.details[summary.id] = details;
    HistoryWindow window;
    // Seqs run from 1 up to the count, so the newest message has the count as its seq, and 0 gives
    // a window that exists but is empty.
    for (std::int64_t seq = 1; seq <= messages; ++seq) window.messages.emplace(seq, message(summary.id, seq));
    s.windows[summary.id] = std::move(window);
    // The id is still intact when it is used as the key: std::move is only a cast, and the
    // contents move at the assignment itself.
    return s.summaries[summary.id] = std::move(summary);
  }
  template <class F>
  void change(F f) {
    // The lambda is a coroutine whose captures live in the temporary closure. That works because
    // block_on finishes before the full expression ends; spawning it instead would leave the
    // captures dangling. The change runs under the state's lock.
    runtime.block_on([&]() -> Task<void> {
      auto guard = co_await chat.lock();
      f(*guard);
    }());
  }
  LocalCopySources sources() { return LocalCopySources{session, chat, read_receipts}; }
  std::optional<Snapshot> take() { return runtime.block_on(take_snapshot(sources())); }
  void write(Snapshot s) { runtime.block_on(write_local_copy(session, std::move(s))); }
  void save() { runtime.block_on(save_local_copy(sources())); }
  // Reads from disk with the fixture's own id and key, whatever the session's state is, so a test
  // can ask for the row even after signing out.
  std::optional<Snapshot> stored() {
    return load_snapshot(dir / "files", *session.local_store->store, alice.bytes(),
                         std::as_bytes(std::span(key.bytes())));
  }
  static std::vector<std::string> titles(const std::vector<ConversationSummary>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.title.value_or("?"));
    return out;
  }

  // Declared first and therefore destroyed last, when nothing writes into the folder any more.
  vy::testing::TempDir dir;
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 2}};
  SessionCore session;
  ChatStateCell chat;
  std::atomic<bool> read_receipts{true};
  // The saver's mark outlives the test's body: a cancelled saver runs on to its next
  // wait (a write under way finishes first), and only the runtime's shutdown ends it.
  DirtyFlag dirty;
  Uuid alice = id_of(0xa1, 1);
  KeyBytes key{std::array<std::uint8_t, 32>{7, 7, 7}};
};

TEST_F(LocalCopyTest, TheThirtyChatsAreChosenByTheInstantOfTheirLastMessage) {
  change([&](ChatState& s) {
    // These 29 are all from 2 May and so newer than the ones below. They leave one of the thirty
    // places open.
    for (std::uint32_t n = 1; n <= 29; ++n)
      add_chat(s, n, "2024-05-02T00:00:" + std::string(n < 10 ? "0" : "") + std::to_string(n) + "Z");
    // For the last place: by text "c" > "a" > "b"; by instant b > a > c.
    add_chat(s, 100, "2024-05-01T10:00:00Z").title = "a";
    add_chat(s, 101, "2024-05-01T10:00:00.5Z").title = "b";
    // In UTC this is 09:00, an hour before "a", though its text shows the latest hour. And "b" is
    // half a second after "a", though "." sorts before "Z" as text. Only a comparison of instants
    // puts "b" in the thirtieth place.
    add_chat(s, 102, "2024-05-01T12:00:00+03:00").title = "c";
    add_chat(s, 103, std::nullopt).title = "none";
    add_chat(s, 104, "yesterday").title = "unreadable";
  });
  auto snap = take();
  ASSERT_TRUE(snap);
  // The limit of thirty does not touch the list: the summaries of all 34 chats are kept, and only
  // details and timelines are cut.
  ASSERT_EQ(snap->conversations.size(), 34u);
  const auto order = titles(snap->conversations);
  EXPECT_EQ(order.front(), "chat 29");
  // Position 28 holds the oldest of the 29, so "b" at 29 is the thirtieth chat. A time that can't
  // be read comes after the dated chats, and no time at all comes last.
  EXPECT_EQ(std::vector<std::string>(order.begin() + 28, order.end()),
            (std::vector<std::string>{"chat 1", "b", "a", "c", "unreadable", "none"}));
  ASSERT_EQ(snap->details.size(), 30u);
  ASSERT_EQ(snap->timelines.size(), 30u);
  EXPECT_EQ(snap->details.back().id, id_of(0xc0, 101));
  EXPECT_EQ(snap->timelines.back().conversation_id, id_of(0xc0, 101));
  for (const auto& s : snap->conversations) EXPECT_FALSE(s.draft) << *s.title;
}

TEST_F(LocalCopyTest, TimelinesKeepTheNewestSixtyMessagesOfWindowsAtTheNewestEnd) {
  change([&](ChatState& s) {
    // The times fall from chat to chat, so the snapshot's order is known and the timelines can be
    // checked by index.
    add_chat(s, 1, "2024-05-01T00:00:05Z", 61);
    add_chat(s, 2, "2024-05-01T00:00:04Z", 60);
    add_chat(s, 3, "2024-05-01T00:00:03Z", 0);
    add_chat(s, 4, "2024-05-01T00:00:02Z", 10);
    // This window does not reach the newest message, so a timeline made from it would show a gap
    // at its end as the latest state.
    s.windows[id_of(0xc0, 4)].has_more_after = true;
    add_chat(s, 5, "2024-05-01T00:00:01Z", 10);
    s.windows[id_of(0xc0, 5)].has_more_before = true;
    add_chat(s, 6, "2024-05-01T00:00:00Z", 1);
    // A chat in the list with neither window nor details must simply add nothing to the two other
    // lists.
    s.windows.erase(id_of(0xc0, 6));
    s.details.erase(id_of(0xc0, 6));
  });
  auto snap = take();
  ASSERT_TRUE(snap);
  // Chats 1, 2, 3 and 5; chat 3 counts with its empty window.
  ASSERT_EQ(snap->timelines.size(), 4u);
  const auto& t61 = snap->timelines[0];
  ASSERT_EQ(t61.messages.size(), 60u);
  EXPECT_EQ(t61.messages.front().seq, 2);
  EXPECT_EQ(t61.messages.back().seq, 61);
  // The window itself had nothing before it. The flag comes from the cut: message 1 was left out,
  // so there is more to load. With exactly 60 messages nothing is cut and it stays false.
  EXPECT_TRUE(t61.has_more_before);
  EXPECT_EQ(snap->timelines[1].messages.size(), 60u);
  EXPECT_FALSE(snap->timelines[1].has_more_before);
  EXPECT_TRUE(snap->timelines[2].messages.empty());
  EXPECT_EQ(snap->timelines[3].conversation_id, id_of(0xc0, 5));  // 4 reaches not the newest end
  EXPECT_TRUE(snap->timelines[3].has_more_before);
  EXPECT_EQ(snap->details.size(), 5u);  // 4's details still go; 6 has none
}

TEST_F(LocalCopyTest, TheRowTakesTheSessionsTimesAndTheReadReceiptsFlag) {
  change([&](ChatState& s) { add_chat(s, 1, "2024-05-01T00:00:00Z"); });
  // These values live in the session and in a separate flag, not in the chat state, so the
  // snapshot has to collect them from there. They are set away from their starting values to make
  // a missed one visible.
  session.checked_at = 1234;
  session.max_offline_secs = 77;
  read_receipts = false;
  save();
  auto row = stored();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->checked_at, 1234);
  EXPECT_EQ(row->max_offline_secs, 77u);
  EXPECT_FALSE(row->read_receipts);
  EXPECT_EQ(row->me, me_of(alice));
  ASSERT_EQ(row->conversations.size(), 1u);
  EXPECT_FALSE(row->conversations[0].draft);
}

TEST_F(LocalCopyTest, AStaleSnapshotNeverReplacesANewerOne) {
  change([&](ChatState& s) { add_chat(s, 1, "2024-05-01T00:00:00Z"); });
  auto older = take();
  change([&](ChatState& s) { add_chat(s, 2, "2024-05-01T00:00:01Z"); });
  auto newer = take();
  ASSERT_TRUE(older && newer);
  // The generation orders the snapshots, and the write compares it to decide which of two is
  // newer.
  EXPECT_LT(older->local_generation, newer->local_generation);

  write(*newer);
  // The row must still hold two chats afterwards; had the older snapshot landed, there would be
  // one.
  write(*older);  // lost the race: dropped
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->conversations.size(), 2u);

  // In order, each write lands.
  change([&](ChatState& s) { add_chat(s, 3, "2024-05-01T00:00:02Z"); });
  write(*take());
  EXPECT_EQ(stored()->conversations.size(), 3u);
}

TEST_F(LocalCopyTest, ManySavesAtOnceLeaveTheNewestState) {
  change([&](ChatState& s) { add_chat(s, 1, "2024-05-01T00:00:00Z"); });
  std::vector<TaskHandle> saves;
  for (std::uint32_t n = 2; n <= 20; ++n) {
    change([&](ChatState& s) { add_chat(s, n, "2024-05-01T00:00:00Z"); });
    // Each save is started after its change, and takes its snapshot when it runs. The last one
    // started therefore sees all twenty chats, while earlier ones may see fewer or just as many.
    saves.push_back(runtime.spawn(save_local_copy(sources())));
  }
  // All saves must have ended before the row is read, as any of them might be the one that writes
  // the newest snapshot.
  for (auto& t : saves) runtime.block_on(t.wait());
  // The snapshot taken last saw every chat; whatever order the writes ran in, it holds.
  EXPECT_EQ(stored()->conversations.size(), 20u);
}

TEST_F(LocalCopyTest, ASnapshotTakenBeforeASignOutIsNotWrittenAfterIt) {
  change([&](ChatState& s) { add_chat(s, 1, "2024-05-01T00:00:00Z"); });
  auto before = take();
  ASSERT_TRUE(before);
  ASSERT_TRUE(end_local_session(session, session.session, std::nullopt, Revoked::other, true));
  // Account and key match the snapshot again, so comparing them could not turn the write away. The
  // sign-out itself has to make earlier snapshots stale, or the data it ended would come back.
  sign_in();  // the same account again, before the old write runs
  write(*before);
  EXPECT_FALSE(stored());
}

TEST_F(LocalCopyTest, NothingIsWrittenUnlessSignedInAsTheSnapshotsAccount) {
  change([&](ChatState& s) { add_chat(s, 1, "2024-05-01T00:00:00Z"); });
  auto snap = take();
  ASSERT_TRUE(snap);
  const Uuid bob = id_of(0xb1, 2);
  struct Case {
    const char* name;
    std::function<void()> setup;
  };
  // Each case breaks one condition: the state must be signed in, a local key must be there, and
  // both must belong to the snapshot's account. In the last case state and key agree with each
  // other, but on bob, while the snapshot is alice's.
  const Case cases[] = {
      {"must change password", [&] { sign_in(AuthState::must_change_password(me_of(alice), true)); }},
      {"signed out", [&] { sign_in(AuthState::signed_out()); }},
      {"no local key", [&] { sign_in(); session.session.account.reset(); }},
      {"key of another user", [&] { sign_in(); session.session.account->user = bob; }},
      {"another account signed in", [&] { sign_in(AuthState::signed_in(me_of(bob))); session.session.account->user = bob; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The snapshot was taken while signed in, so it is the write that has to look at the session
    // again. Signing in afterwards gives the next case a proper start.
    c.setup();
    write(*snap);
    sign_in();
    EXPECT_FALSE(stored());
  }
  // Signed out, there is nothing to take at all.
  sign_in(AuthState::signed_out());
  EXPECT_FALSE(take());
  sign_in(AuthState::needs_code());
  EXPECT_FALSE(take());
}

TEST_F(LocalCopyTest, AnEmptyChatListLeavesTheStoredCopyAlone) {
  change([&](ChatState& s) { add_chat(s, 1, "2024-05-01T00:00:00Z"); });
  save();
  change([&](ChatState& s) { s.summaries.clear(); });
  // The rule sits in the save alone: it writes nothing for an empty list, so the earlier row
  // stays. Taking and writing a snapshot by hand does not apply it, as the end of this test shows.
  save();
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->conversations.size(), 1u);
  // Written directly (the last chat forgotten), the empty state does reach the row.
  write(*take());
  ASSERT_TRUE(stored());
  EXPECT_TRUE(stored()->conversations.empty());
}

TEST_F(LocalCopyTest, AFailedWriteIsLoggedAndLeavesTheRow) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto log = logging::logger("murmelo_core::session");
  // The logger is shared by name, so the sink is taken off again after the save; it would
  // otherwise stay on for later tests.
  log->sinks().push_back(sink);
  change([&](ChatState& s) { add_chat(s, 1, "2024-05-01T00:00:00Z"); });
  // The account folder's place is taken by a file: the database cannot be made.
  std::filesystem::create_directories(dir / "files");
  std::ofstream(dir / "files" / alice.to_string()) << "x";
  // The failure must not reach the caller: the save returns normally and leaves one line in the
  // log.
  save();
  log->sinks().pop_back();
  const auto lines = sink->last_formatted();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("could not write the local copy error=local database: "), std::string::npos) << lines[0];
}

TEST_F(LocalCopyTest, TheSaverWritesOnlyWhenMarkedDirty) {
  change([&](ChatState& s) { add_chat(s, 1, "2024-05-01T00:00:00Z"); });
  ScopedTask saver(runtime.spawn(run_snapshot_saver(sources(), dirty, 10ms)));
  // Several times the saver's 10 ms interval, so a saver that wrote without being asked would have
  // left a row by now.
  std::this_thread::sleep_for(60ms);
  EXPECT_FALSE(stored());
  dirty = true;
  // The saver clears the mark itself. The cleared mark and the finished row need not be visible at
  // the same moment, so each is waited for.
  EXPECT_TRUE(vy::testing::wait_until([&] { return !dirty; }));
  EXPECT_TRUE(vy::testing::wait_until([&] { return stored().has_value(); }));
}

// Between changes the saver waits on the mark, with no timer of its own: an idle
// program does not wake to look at it.
TEST_F(LocalCopyTest, AnIdleSaverWaitsOnTheMarkAndSavesAgainOnTheNext) {
  change([&](ChatState& s) { add_chat(s, 1, "2024-05-01T00:00:00Z"); });
  ScopedTask saver(runtime.spawn(run_snapshot_saver(sources(), dirty, 10ms)));
  // One waiter means that the saver is parked on the mark, and that setting it now is what wakes
  // it.
  EXPECT_TRUE(vy::testing::wait_until([&] { return dirty.waiters() == 1; }));
  dirty = true;
  EXPECT_TRUE(vy::testing::wait_until([&] { return stored().has_value(); }));
  // After its save the saver must come back to waiting; marking earlier would not show that a
  // parked saver wakes a second time.
  EXPECT_TRUE(vy::testing::wait_until([&] { return dirty.waiters() == 1; }));
  change([&](ChatState& s) { add_chat(s, 2, "2024-05-02T00:00:00Z"); });
  dirty = true;
  // The row from the first save is already there, so its presence proves nothing. The second chat
  // in it does.
  EXPECT_TRUE(vy::testing::wait_until([&] { return stored() && stored()->conversations.size() == 2; }));
}

}  // namespace
}  // namespace murmelo::core
