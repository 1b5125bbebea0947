// Applying decoded realtime events to the chat state, one at a time.

#include <fstream>

#include "api/api_context.h"
#include "api/send.h"
#include "history_store/rows.h"
#include "chat/forget/forget.h"
#include "chat/scheduled/scheduled.h"
#include "logging/log.h"
#include "realtime/frame.h"
#include "realtime_fixture.h"
#include "support/temp_dir.h"

#include <spdlog/sinks/ringbuffer_sink.h>

namespace murmelo::core::test {
namespace {

// Puts one group chat straight into the chat state, with no sign-in and no connection, so that a
// test can push single frames through the decoder and the apply step and then look at two places:
// the state and the events in the sink. Ann is the own user and id_of(0x5e, 1) is this
// connection's session id; tests pick the sender or session of a frame against these two.
class ApplyTest : public RealtimeFixture {
 protected:
  ApplyTest() {
    chat = id_of(0xc0, 1);
    with_state([&](ChatState& s) {
      s.own_user_id = ann_id;
      s.realtime_session_id = id_of(0x5e, 1);
      ConversationSummary summary;
      summary.id = chat;
      summary.kind = ConversationKind::group;
      summary.title = "Team";
      s.summaries[chat] = summary;
      return 0;
    });
  }
  // Takes the same two steps as a live frame: decode, then apply. The ASSERT returns from this
  // helper only, so a frame that does not decode marks the test as failed while the caller's
  // following checks still run.
  void apply(const std::string& frame) {
    auto event = decode_realtime_frame(frame);
    ASSERT_TRUE(event) << frame;
    run(apply_realtime_event(*core, std::move(*event)));
  }
  // The message id is made from seq, so messages with different seq stay distinct even when they
  // carry the same file. The attachment starts as scanning, which lets a later "ready" show up as
  // a change.
  static Message file_message(const Uuid& chat, std::int64_t seq, const Uuid& file) {
    Message m;
    m.id = id_of(0xe0, static_cast<std::uint32_t>(seq));
    m.conversation_id = chat;
    m.seq = seq;
    m.sender_id = id_of(0xb0, 1);
    m.created_at = "2024-05-01T10:00:00Z";
    m.kind = MessageKind::file;
    Attachment a;
    a.id = file;
    a.status = AttachmentStatus::scanning;
    m.attachments.push_back(a);
    return m;
  }
  Uuid chat;
};

// The first frame comes from ann, the own user of the state, and must leave no event. The second
// comes from bob, so the size of one below also confirms that ann's frame added nothing.
TEST_F(ApplyTest, TypingOfTheSignedInUserIsNotShown) {
  apply(fake::typing_frame(chat.to_string(), ann, "typing"));
  EXPECT_TRUE(sink->of<events::Typing>().empty());
  // The word is not a known action, yet the frame still has to decode, because apply asserts on
  // that.
  apply(fake::typing_frame(chat.to_string(), bob, "dancing"));
  auto typing = sink->of<events::Typing>();
  ASSERT_EQ(typing.size(), 1u);
  EXPECT_EQ(typing[0].action, events::TypingAction::typing);  // an unknown action reads as typing
}

// Both fields are filled first; otherwise their being empty at the end would prove nothing.
TEST_F(ApplyTest, ALastMessageOfNullClearsItAndItsTime) {
  with_state([&](ChatState& s) {
    s.summaries[chat].last_message = file_message(chat, 3, id_of(0xf1, 1));
    s.summaries[chat].last_message_at = "2024-05-01T10:00:00Z";
    return 0;
  });
  fake::ConversationChange change;
  change.conversation_id = chat.to_string();
  // A JSON null that is present in the change, as opposed to leaving last_message unset.
  change.last_message = boost::json::value(nullptr);
  apply(fake::conversation_updated_frame(change));
  // The lambda returns by value, so the checks below work on a copy taken at one moment and not on
  // the live state.
  auto summary = with_state([&](ChatState& s) { return s.summaries.at(chat); });
  EXPECT_FALSE(summary.last_message);
  EXPECT_FALSE(summary.last_message_at);
  EXPECT_EQ(sink->of<events::ConversationEvent>().size(), 1u);
}

TEST_F(ApplyTest, ARemovedChatIsForgotten) {
  fake::ConversationChange change;
  change.conversation_id = chat.to_string();
  change.removed = true;
  apply(fake::conversation_updated_frame(change));
  // Asked with contains, since at() would throw for a chat that is gone.
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.summaries.contains(chat); }));
  EXPECT_EQ(sink->of<events::ConversationRemoved>().size(), 1u);
}

// Only the word that the chat was deleted takes its decrypted copies: removed alone
// (taken out, or left) forgets the chat but keeps what was read there, which the
// service cannot give back.
TEST_F(ApplyTest, OnlyAChatDeletedForEveryoneLeavesTheLocalHistory) {
  vy::testing::TempDir dir;
  auto& session = client->session;
  // This fixture does not sign in, so the two things the local history is opened with, the folder
  // and the account key, are set by hand before history_account is called.
  session.local_store = LocalFiles{dir.path(), std::make_shared<LocalStore>()};
  std::array<std::uint8_t, 32> key{};
  key.fill(9);
  session.account_keys.account = SessionAccount{ann_id, KeyBytes(key)};
  const Uuid other = id_of(0xc0, 2);
  auto account = *history_account(session);
  // One message in each chat, with its own id but the same seq 1. Only `chat` is in the state's
  // list; `other` exists in the local history alone.
  for (const auto& [n, in] : {std::pair{1u, chat}, std::pair{2u, other}}) {
    const NewLocalMessage m{id_of(0xe0, n), in, 1, "chat:" + bob + ":" + id_of(0xd0, 1).to_string(), 1000,
                            R"({"text":"secret plans"})", "secret plans", 1};
    ASSERT_EQ(insert_local_message(account, m), true);
  }
  fake::ConversationChange change;
  change.conversation_id = other.to_string();
  change.removed = true;
  apply(fake::conversation_updated_frame(change));
  // Looked at before the second frame is applied, so that the result belongs to the removal alone.
  EXPECT_TRUE(holds_visible_history(account, other)) << "taken out of a chat wiped what was read there";

  // The same change object is used again, so `removed` is still true and this frame carries both
  // flags. KeptHistoryTest covers `deleted` by itself.
  change.conversation_id = chat.to_string();
  change.deleted = true;
  apply(fake::conversation_updated_frame(change));
  EXPECT_FALSE(holds_visible_history(account, chat));
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.summaries.contains(chat); }));
  // One event for each frame: the first was sent although `other` was never in the list of
  // summaries.
  EXPECT_EQ(sink->of<events::ConversationRemoved>().size(), 2u);
}

// A signed-in user whose local history, in a folder of the test's and under the
// session's own key, holds one decrypted message of `in` from `sender`.
class KeptHistoryTest : public RealtimeFixture {
 protected:
  // Signs in first and then puts the fixed key over what is there, so that the history is written
  // and later read under one known key. The returned account lets the test look into the history
  // directly, whatever happens to the session afterwards.
  HistoryAccount keep_history(const std::string& user, const Uuid& in, const std::string& sender) {
    sign_in(user, "member");
    const Uuid id = *Uuid::parse(user);
    auto& session = client->session;
    session.local_store = LocalFiles{history_dir.path(), std::make_shared<LocalStore>()};
    std::array<std::uint8_t, 32> key{};
    key.fill(9);
    session.account_keys.account = SessionAccount{id, KeyBytes(key)};
    // The account is kept in the locked session state as well as in account_keys, and both must
    // hold the same id and key. The lambda is called and its task run within one full expression,
    // so the closure through which the coroutine reaches its captures lives until the task is
    // done.
    run([&]() -> Task<void> {
      auto guard = co_await lock_session(session);
      guard->account = SessionAccount{id, KeyBytes(key)};
    }());
    auto account = *history_account(session);
    const NewLocalMessage m{id_of(0xe0, 1), in, 1, "chat:" + sender + ":" + id_of(0xd0, 1).to_string(), 1000,
                            R"({"text":"secret plans"})", "secret plans", 1};
    // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(insert_local_message(account, m), true);
    return account;
  }
  // Empty, not unreadable: a load that fails is no proof the copies went.
  static bool history_empty(const HistoryAccount& account, const Uuid& in) {
    auto rows = load_local_history(account, in, std::numeric_limits<std::int64_t>::max(), 1);
    return rows && rows->empty();
  }
  // A member and not a local of keep_history, so the folder outlasts that call and the test can
  // still read through the returned account.
  vy::testing::TempDir history_dir;
};

// A deletion told by `deleted` alone, as an older service did: the refresh it causes no
// longer lists the chat, and its decrypted copies go with it.
TEST_F(KeptHistoryTest, AChatThatDisappearsAfterADeletionLeavesTheLocalHistory) {
  // Written into the state only and never created at the fake service, so a list fetched from
  // there cannot contain it.
  const Uuid gone = id_of(0xc0, 7);
  with_state([&](ChatState& s) {
    ConversationSummary summary;
    summary.id = gone;
    summary.kind = ConversationKind::group;
    s.summaries[gone] = summary;
    return 0;
  });
  auto account = keep_history(ann, gone, bob);
  fake::ConversationChange change;
  change.conversation_id = gone.to_string();
  change.deleted = true;
  auto event = decode_realtime_frame(fake::conversation_updated_frame(change));
  ASSERT_TRUE(event);
  run(apply_realtime_event(*core, std::move(*event)));
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.summaries.contains(gone); }));
  // Uses history_empty and not a negated holds_visible_history, so that a failed load counts
  // against the test.
  EXPECT_TRUE(history_empty(account, gone));
}

// Away when the group was deleted: at the next connection the chat has left the list,
// and the service's notice of the deletion clears its decrypted copies.
TEST_F(KeptHistoryTest, AGroupDeletedWhileAwayLeavesTheLocalHistoryAtTheNextConnection) {
  // Ann creates the group and bob is the other member; the client under test will be bob's.
  const Uuid team = *Uuid::parse(chat_of({bob}, ann));
  auto account = keep_history(bob, team, ann);
  // A session of ann's opened at the service itself. The client stays signed in as bob and has not
  // been started, so nothing tells it of the deletion below.
  const std::string ann_token = service->open_session(ann);
  ASSERT_TRUE(run(send_expect_success(build_api_request(client->session.api, HttpMethod::del,
                                                        "v1/conversations/" + team.to_string(), ann_token))));
  // The copies are still there after the service has deleted the group. Without this check, the
  // empty history further down could have had a cause other than the connection.
  ASSERT_TRUE(holds_visible_history(account, team));
  start();
  ASSERT_TRUE(online_count_reaches(1));
  // Polled, because being online does not mean that the notice has already been handled.
  EXPECT_TRUE(eventually([&] { return history_empty(account, team); }));
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.summaries.contains(team); }));
}

// A file the service flagged leaves the memory caches, its download and the disk; a
// file that became ready keeps them.
TEST_F(ApplyTest, AFlaggedFileLeavesEveryCache) {
  vy::testing::TempDir dir;
  core->files_dir = dir.path();
  FileStore& files = *core->files;
  auto bytes = std::make_shared<const std::vector<std::byte>>(8, std::byte{1});
  struct Case {
    const char* status;
    bool kept;
  };
  // Gives each case a file id of its own. The "ready" file stays in the caches, so a shared id
  // would let one case's leftovers decide the next.
  std::uint32_t n = 0;
  for (const Case c : {Case{"ready", true}, Case{"infected", false}, Case{"rejected", false}, Case{"deleted", false}}) {
    SCOPED_TRACE(c.status);
    const Uuid file = id_of(0xf2, ++n);
    for (LockedMemoryCache* m : {&files.file_memory, &files.media_memory})
      m->cache.memory_cache_put(file, "image/png", bytes);
    // The path includes the user's id, so it has to be ann's, the own user set by the fixture.
    auto on_disk = cached_file_path(dir.path(), ann_id, file);
    std::filesystem::create_directories(on_disk.parent_path());
    std::ofstream(on_disk) << "bytes";
    // Keeps a download of this file under way, so that there is an entry in files.downloads for
    // the frame to remove or to leave.
    auto download = hold_download(file);
    // The sink gathers events over the whole loop, so each case compares with the count just
    // before its own frame: "ready" adds none, and each of the three flagged states adds one.
    const auto cached_before = sink->of<events::Cached>().size();

    fake::Attachment a;
    a.id = file.to_string();
    a.status = c.status;
    a.filename = "a.png";
    a.size_bytes = 5;
    apply(fake::attachment_updated_frame(a));
    EXPECT_EQ(files.file_memory.cache.memory_cache_get(file).has_value(), c.kept);
    EXPECT_EQ(files.media_memory.cache.memory_cache_get(file).has_value(), c.kept);
    EXPECT_EQ(std::filesystem::exists(on_disk), c.kept);
    EXPECT_EQ(files.downloads.contains(file), c.kept);
    auto cached = sink->of<events::Cached>();
    if (c.kept) {
      EXPECT_EQ(cached.size(), cached_before);
      // A kept download is still held, so the test has to cancel it for the wait below to end. In
      // the flagged cases nothing is cancelled here: the wait relies on the event having ended the
      // download.
      download.cancel();
    } else {
      ASSERT_EQ(cached.size(), cached_before + 1);
      EXPECT_EQ(cached.back().attachment_ids, std::vector<Uuid>{file});
      EXPECT_FALSE(cached.back().cached);
    }
    run(download.wait());
  }
}

// The ringing report changes nothing and sends no event: a failure is one log record,
// and a refused session ends it.
TEST_F(ApplyTest, TheRingingReportOnlyLogsItsFailures) {
  // Holds the last 16 records in memory. It is attached to the logger that the ringing report
  // writes to, and the logger's level is saved, because the logger is looked up by name and is
  // shared with other code in this process.
  auto log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto calls_log = logging::logger("murmelo_core::chat::calls");
  calls_log->sinks().push_back(log);
  const auto level = calls_log->level();
  calls_log->set_level(spdlog::level::info);
  // Filters by the message text, so that other records of the same logger do not disturb the
  // counts.
  auto records = [&] {
    std::vector<std::string> out;
    for (const auto& l : log->last_formatted())
      if (l.find("could not report ringing") != std::string::npos) out.push_back(l);
    return out;
  };
  sign_in(ann, "Ann");
  const Uuid call = id_of(0xca, 1);
  run(report_ringing(core, call));  // no such call
  ASSERT_EQ(records().size(), 1u);
  EXPECT_NE(records()[0].find("code=call.not_found"), std::string::npos) << records()[0];
  EXPECT_TRUE(sink->events().empty());

  // The wildcard stands for the call id. The 401 with this code is what turns a failed report into
  // the end of the session, where the unknown call above left only a log record.
  fake::HttpFault refused;
  refused.method = "POST";
  refused.path = "v1/calls/*/ringing";
  refused.status = 401;
  refused.code = "auth.session_revoked";
  service->faults().add(refused);
  run(report_ringing(core, call));
  ASSERT_EQ(records().size(), 2u);
  EXPECT_NE(records()[1].find("code=auth.session_revoked"), std::string::npos) << records()[1];
  // No token is left, so the refused report itself signed the session out. The third report below
  // depends on this.
  EXPECT_FALSE(run(current_token(client->session)).has_value());

  // Comparing the number of requests before and after shows that client.wrong_state was decided
  // locally and did not come from the service.
  const auto asked = service->requests().size();
  run(report_ringing(core, call));  // signed out: nothing is asked
  ASSERT_EQ(records().size(), 3u);
  EXPECT_NE(records()[2].find("code=client.wrong_state"), std::string::npos) << records()[2];
  EXPECT_EQ(service->requests().size(), asked);
  // Puts the shared logger back as it was. pop_back takes off the sink added above, which is the
  // last one in the list.
  calls_log->set_level(level);
  calls_log->sinks().pop_back();
}

// Three frames: a draft from this session, a clearing from this session, and a draft from another
// session. Only the last is announced as a draft from elsewhere, while the clearing changes the
// state without that event.
TEST_F(ApplyTest, TheEchoOfThisConnectionsDraftIsIgnoredButItsClearingIsNot) {
  // The same value as the realtime_session_id set by the fixture, which is how the frame is
  // recognised as an echo.
  const std::string own_session = id_of(0x5e, 1).to_string();
  fake::Draft draft;
  draft.text = "hi";
  draft.updated_at = "2024-05-01T10:00:00Z";
  apply(fake::draft_updated_frame(chat.to_string(), std::nullopt, draft, own_session));
  EXPECT_TRUE(sink->events().empty());
  with_state([&](ChatState& s) {
    // The ignored echo stored nothing, so a draft is placed here for the clearing to remove.
    s.summaries[chat].draft = Draft{};
    return 0;
  });
  apply(fake::draft_updated_frame(chat.to_string(), std::nullopt, std::nullopt, own_session));
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.summaries.at(chat).draft.has_value(); }));
  EXPECT_TRUE(sink->of<events::DraftFromElsewhere>().empty());
  apply(fake::draft_updated_frame(chat.to_string(), std::nullopt, draft, id_of(0x5e, 2).to_string()));
  EXPECT_EQ(sink->of<events::DraftFromElsewhere>().size(), 1u);
}

TEST_F(ApplyTest, AThreadsDraftFromElsewhereMovesTheChatsOneDraftCounter) {
  // A save under way, of the chat or of any of its threads, reads this counter: a
  // thread's draft that arrived meanwhile must move it too.
  const Uuid root = id_of(0x7a, 1);
  fake::Draft draft;
  draft.text = "from the phone";
  draft.thread_root_id = root.to_string();
  draft.updated_at = "2024-05-01T10:00:00Z";
  // A chat without an entry reads as 0, so "before + 1" holds whether or not the counter existed.
  const auto counter = [&] {
    return with_state([&](ChatState& s) { return s.draft_generations.contains(chat) ? s.draft_generations.at(chat) : 0; });
  };
  const auto before = counter();
  apply(fake::draft_updated_frame(chat.to_string(), root.to_string(), draft, id_of(0x5e, 2).to_string()));
  EXPECT_EQ(counter(), before + 1);
  // The counter is keyed by the chat; an entry under the thread's root would be one that a save of
  // the chat does not look at.
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.draft_generations.contains(root); }));
}

// Messages 1 and 3 share file 7 and message 2 has file 8, so the update has to find every carrier
// and leave the neighbour as scanning.
TEST_F(ApplyTest, AnAttachmentChangeReachesEveryMessageThatCarriesIt) {
  const Uuid file = id_of(0xf1, 7);
  with_state([&](ChatState& s) {
    auto& w = s.windows[chat];
    w.messages[1] = file_message(chat, 1, file);
    w.messages[2] = file_message(chat, 2, id_of(0xf1, 8));
    w.messages[3] = file_message(chat, 3, file);  // forwarded: the same file again
    // A copy and not a reference into the window, so the summary needs its own update and its own
    // event.
    s.summaries[chat].last_message = w.messages[3];
    return 0;
  });
  fake::Attachment a;
  a.id = file.to_string();
  a.status = "ready";
  a.filename = "a.txt";
  a.size_bytes = 3;
  apply(fake::attachment_updated_frame(a));
  auto window = with_state([&](ChatState& s) { return s.windows.at(chat); });
  EXPECT_EQ(window.messages.at(1).attachments[0].status, AttachmentStatus::ready);
  EXPECT_EQ(window.messages.at(2).attachments[0].status, AttachmentStatus::scanning);
  EXPECT_EQ(window.messages.at(3).attachments[0].status, AttachmentStatus::ready);
  // Two message events for messages 1 and 3, and below one conversation event for the last message
  // in the summary.
  EXPECT_EQ(sink->of<events::Messages>().size(), 2u);
  EXPECT_EQ(sink->of<events::ConversationEvent>().size(), 1u);
}

// Both reach the interface; the signed-in account's own record follows them, another
// person's change leaves it alone.
TEST_F(ApplyTest, NameChangesReachTheInterfaceAndTheOwnRecord) {
  // The own record, state.me, is read below with value(), which throws when there is none, so a
  // sign-in has to come first.
  sign_in(ann, "ann");
  // The guard from lock_session lives to the end of the co_return expression, so the record is
  // copied out while the lock is held.
  const auto me_now = [&] {
    return run([&]() -> Task<Me> { co_return (co_await lock_session(client->session))->state.me.value(); }());
  };
  apply(fake::user_updated_frame({{"id", bob}, {"username", "bob"}, {"display_name", "Bob Stone"}, {"status", "active"}}));
  ASSERT_EQ(sink->of<events::UserUpdated>().size(), 1u);
  // The user reaches the interface as JSON text, so the name is searched for in it.
  EXPECT_NE(sink->of<events::UserUpdated>()[0].user.json.find("Bob Stone"), std::string::npos);
  EXPECT_EQ(me_now().display_name, "ann");

  apply(fake::user_updated_frame({{"id", ann}, {"username", "ann"}, {"display_name", "Ann Lee"}, {"status", "active"}}));
  EXPECT_EQ(sink->of<events::UserUpdated>().size(), 2u);
  EXPECT_EQ(me_now().display_name, "Ann Lee");

  apply(fake::username_changed_frame(ann, "ann.lee", "ann", true, "2030-01-01T00:00:00Z", true));
  auto changed = sink->of<events::UsernameChanged>();
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].username, "ann.lee");
  EXPECT_EQ(changed[0].previous_username, "ann");
  EXPECT_TRUE(changed[0].by_admin);
  // Read once, so the three checks compare fields of the same copy.
  const Me me = me_now();
  EXPECT_EQ(me.username, "ann.lee");
  EXPECT_TRUE(me.username_locked);
  EXPECT_EQ(me.username_changeable_at, "2030-01-01T00:00:00Z");

  // Bob's change is the second event in the sink, but the own record keeps ann.lee.
  apply(fake::username_changed_frame(bob, "bobby", "bob", false, std::nullopt, false));
  EXPECT_EQ(sink->of<events::UsernameChanged>().size(), 2u);
  EXPECT_EQ(me_now().username, "ann.lee");
}

// With 900 stored, a frame that gives 0 is reported as 900 and one that gives 60 as 60. The 0 has
// to come first: the fallback is to the stored value, which the second frame is there to change.
TEST_F(ApplyTest, LimitsWithoutAnEditWindowKeepTheStoredOne) {
  with_state([](ChatState& s) {
    s.edit_window_seconds = 900;
    return 0;
  });
  apply(fake::limits_updated_frame(fake::UploadLimits{}, 0, std::nullopt));
  apply(fake::limits_updated_frame(fake::UploadLimits{}, 60, std::nullopt));
  auto limits = sink->of<events::Limits>();
  ASSERT_EQ(limits.size(), 2u);
  EXPECT_EQ(limits[0].edit_window_seconds, 900);
  EXPECT_EQ(limits[1].edit_window_seconds, 60);
}

// Calls being off wins over the finer settings: the frame says video "on" and 8 participants, but
// the event carries false and 0. The offline limit goes to the session as well, and a separate
// DevicePolicy event is sent.
TEST_F(ApplyTest, APolicyUpdateStoresItAndTellsTheInterface) {
  fake::Policy p;
  p.max_offline_seconds = 3600;
  p.calls = "off";
  p.video_calls = "on";
  p.call_max_participants = 8;
  apply(fake::policy_updated_frame(p));
  auto policy = sink->of<events::Policy>();
  ASSERT_EQ(policy.size(), 1u);
  EXPECT_FALSE(policy[0].video_calls);
  EXPECT_EQ(policy[0].call_max_participants, 0u);
  EXPECT_EQ(client->session.max_offline_secs.load(), 3600u);
  // Set when a policy has been applied, so that other code can tell a received policy from the
  // starting values.
  EXPECT_TRUE(core->realtime.policy_received.load());
  EXPECT_EQ(sink->of<events::DevicePolicy>().size(), 1u);
}

// The events of one conversation's own state reach the features that keep it.
TEST_F(ApplyTest, ReadMarksThreadsClearingAndScheduledFailuresReachTheChatState) {
  with_state([&](ChatState& s) {
    s.summaries[chat].last_seq = 10;
    s.summaries[chat].unread_count = 10;
    return 0;
  });
  // Ann is the own user, so her read mark counts here: read up to 10 of 10 leaves 0 unread.
  apply(fake::conversation_read_frame(chat.to_string(), ann, 10));
  EXPECT_EQ(with_state([&](ChatState& s) { return s.summaries.at(chat).unread_count; }), 0);
  ASSERT_EQ(sink->of<events::Read>().size(), 1u);

  const Uuid root = id_of(0xe0, 4);
  apply(fake::thread_follow_frame(chat.to_string(), root.to_string(), true));
  auto states = sink->of<events::ThreadState>();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].following, std::optional<bool>(true));

  // Cleared by another member for themselves only: nothing here changes.
  apply(fake::conversation_cleared_frame(chat.to_string(), 5, bob, false));
  EXPECT_TRUE(sink->of<events::HistoryCleared>().empty());
  // The same frame with the last argument true, a clearing for everyone, which does concern this
  // user although bob did it.
  apply(fake::conversation_cleared_frame(chat.to_string(), 5, bob, true));
  EXPECT_EQ(sink->of<events::HistoryCleared>().size(), 1u);

  // Ann's own message, which the service could not send; the failure code must arrive in the event
  // unchanged.
  fake::ScheduledMessage failed;
  failed.id = id_of(0x5c, 1).to_string();
  failed.conversation_id = chat.to_string();
  failed.sender_id = ann;
  failed.client_msg_id = id_of(0x5c, 2).to_string();
  failed.kind = "text";
  failed.body = "later";
  failed.send_at = "2030-01-01T10:00:00Z";
  failed.status = "failed";
  failed.failure_code = "conversation.post_forbidden";
  failed.created_at = failed.updated_at = "2024-05-01T10:00:00Z";
  apply(fake::scheduled_updated_frame(failed));
  auto failures = sink->of<events::ScheduledFailed>();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].code, std::optional<std::string>("conversation.post_forbidden"));
  // A record about to be sent tells of no failure.
  failed.hold = true;
  apply(fake::scheduled_updated_frame(failed));
  EXPECT_EQ(sink->of<events::ScheduledFailed>().size(), 1u);
}

// The service holds a scheduled message shortly before its time; the realtime copy
// that says so takes it out of the kept list (it can no longer be changed) and leaves
// the others, and the chat counts one fewer.
TEST_F(ApplyTest, AScheduledMessageTheServiceHoldsLeavesTheKeptList) {
  // Unlike the tests above, this one needs a chat that the service knows, because the list and the
  // hold come over a real connection.
  const std::string chat_text = chat_of({ann, bob}, ann);
  const Uuid team = *Uuid::parse(chat_text);
  // Writes the record straight into the fake service's world and counts the time from that world's
  // clock, so the send time fits the clock by which the service decides on the hold.
  auto schedule = [&](std::chrono::minutes in) {
    return service->with_world([&](fake::World& w) {
      fake::ScheduledMessage s;
      s.id = fake::new_uuid();
      s.conversation_id = chat_text;
      s.sender_id = ann;
      s.client_msg_id = fake::new_uuid();
      s.kind = "text";
      s.body = "later";
      s.send_at = fake::rfc3339(w.now() + in);
      s.created_at = s.updated_at = w.now_text();
      w.scheduled[s.id] = s;
      return *Uuid::parse(s.id);
    });
  };
  const Uuid soon = schedule(std::chrono::minutes(2));
  const Uuid later = schedule(std::chrono::minutes(60));
  // A chat without an entry gives an empty list, the same as one with nothing scheduled.
  auto kept = [&] {
    return with_state([&](ChatState& s) {
      std::vector<Uuid> ids;
      if (auto it = s.scheduled_messages.find(team); it != s.scheduled_messages.end())
        for (const auto& r : it->second) ids.push_back(r.id);
      return ids;
    });
  };
  // -1 stands for a chat missing from the list, so it cannot be taken for a chat with 0 scheduled
  // messages.
  auto count = [&] {
    return with_state([&](ChatState& s) {
      auto it = s.summaries.find(team);
      return it == s.summaries.end() ? -1 : it->second.scheduled_count;
    });
  };
  sign_in(ann, "ann");
  start();
  ASSERT_TRUE(online_count_reaches(1));
  // Fetches the chat's scheduled list, so that both messages are kept locally before the hold
  // takes one away.
  ASSERT_TRUE(run(chat_scheduled(core->chat_parts(), team)));
  ASSERT_EQ(kept(), (std::vector<Uuid>{soon, later}));
  ASSERT_EQ(count(), 2);

  // With a lead of 5 minutes, the message due in 2 is held at once and the one due in 60 is not.
  service->with_world([](fake::World& w) { return w.scheduled_hold_lead = std::chrono::minutes(5); });
  ASSERT_TRUE(eventually([&] { return kept() == std::vector<Uuid>{later}; }));
  EXPECT_EQ(count(), 1);
  // The record is still at the service and is marked as held: it left the kept list without being
  // deleted.
  EXPECT_TRUE(service->with_world([&](fake::World& w) { return w.scheduled.at(soon.to_string()).hold; }));
  const auto lists = sink->of<events::Scheduled>();
  ASSERT_FALSE(lists.empty());
  EXPECT_EQ(lists.back().items.size(), 1u);
  // Being held is not a failure, so leaving the list must not be announced as one.
  EXPECT_TRUE(sink->of<events::ScheduledFailed>().empty());
}

}  // namespace
}  // namespace murmelo::core::test
