// Direct chats, people search, typing signals, read marks and loading chat details
// against the fake service.

#include "chat/direct/direct.h"

#include "chat/conversation/details.h"
#include "chat/deletion/deletion.h"
#include "chat/read_marks/read_marks.h"
#include "chat/typing/typing.h"
#include "chat/typing/typing_queue.h"

#include "chat_fixture.h"

namespace murmelo::core::test {
namespace {

using events::TypingAction;

// Signs in as ann by setting her as the state's own user, which is how the code under test tells
// her marks and requests from bob's. Typing signals end in a queue the tests own, so they are
// checked as frames without a realtime connection.
class DirectTest : public ChatFixture {
 protected:
  DirectTest() {
    with_state([&](ChatState& s) {
      s.own_user_id = ann_id;
      return 0;
    });
  }
  // Empties the queue as it reads, so a call returns just the frames queued since the call before.
  // The tests lean on this: a check for no frames holds only because an earlier check took the
  // older ones out.
  std::vector<std::string> frames() {
    std::vector<std::string> out;
    while (auto item = queue->try_pop()) out.push_back(typing_frame_json(item->first, item->second));
    return out;
  }
  // The callback stands in for the realtime session. It ignores the result of try_push, so a
  // signal that finds the queue full is lost without an error, and while `connected` is false
  // nothing is queued at all.
  void typing(const Uuid& chat, TypingAction action) { run(send_typing_signal(parts(), [this](const Uuid& c, TypingAction a) {
      if (connected) queue->try_push(c, a);
    }, chat, action)); }
  // Moves the throttle entries of the chat back by `by`, as if that time had passed.
  void age(const Uuid& chat, std::chrono::milliseconds by) {
    with_state([&](ChatState& s) {
      // Entries are keyed by chat and action, so matching on the chat alone moves its typing and
      // its recording entry together. Shifting the stored times spares the tests a real wait of
      // three seconds.
      for (auto& [key, at] : s.typing_sent)
        if (key.first == chat) at -= by;
      return 0;
    });
  }

  // Whether a realtime session is there to take the signals.
  bool connected = false;
  std::shared_ptr<TestTypingQueue> queue = std::make_shared<TestTypingQueue>();
};

TEST_F(DirectTest, UsersSearchSendsTheTrimmedQuery) {
  account("carol", "Carol Jones");
  const std::vector<std::pair<std::string, std::string>> queries = {
      {"\xc2\xa0\tcarol j ", "q=carol+j&limit=20"},  // a no-break space and a tab trimmed; inner space kept
      {"   ", "q=&limit=20"},
  };
  for (const auto& [query, sent] : queries) {
    SCOPED_TRACE(sent);
    // Without this the requests of the query before would still be listed and the comparison with
    // a single request would fail.
    service->clear_requests();
    auto found = run(users_search(parts(), query));
    ASSERT_TRUE(found);
    EXPECT_EQ(requests_to("v1/users"), (std::vector<std::string>{"GET v1/users?" + sent}));
  }
  // The capitals still find carol, so letter case does not matter to the match.
  auto carol = run(users_search(parts(), "CAROL"));
  ASSERT_TRUE(carol);
  ASSERT_EQ(carol->size(), 1u);
  EXPECT_EQ((*carol)[0].display_name, "Carol Jones");

  // The signed-in user is answered too (the interface filters it out).
  auto me = run(users_search(parts(), "ann"));
  ASSERT_TRUE(me);
  ASSERT_EQ(me->size(), 1u);
  EXPECT_EQ((*me)[0].id, ann_id);
}

TEST_F(DirectTest, UsersSearchAnswers) {
  const std::string user = R"({"id":")" + bob + R"(","username":"bob","display_name":"Bob","status":"active"})";
  // The answer names a next page, yet the call succeeds with the one user it holds: the cursor is
  // no error.
  service->faults().add(answer("GET", "v1/users", 200, {}, R"({"items":[)" + user + R"(],"next_cursor":"x"})"));
  auto extra = run(users_search(parts(), "bob"));
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->size(), 1u);

  // Well-formed JSON without the `items` list is a protocol error, not an empty result.
  service->faults().add(answer("GET", "v1/users", 200, {}, R"({"users":[]})"));
  auto no_items = run(users_search(parts(), "bob"));
  ASSERT_FALSE(no_items);
  EXPECT_EQ(client_error_code(no_items.error()), "client.protocol");

  // This case comes last because a 401 also ends the sign-in, as the check of signed_in() shows; a
  // search after it would no longer run as ann.
  service->faults().add(answer("GET", "v1/users", 401, "auth.unauthenticated"));
  auto gone = run(users_search(parts(), "bob"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(client_error_code(gone.error()), "auth.unauthenticated");
  EXPECT_FALSE(signed_in());
}

TEST_F(DirectTest, StartDmAppliesTheServicesChat) {
  auto started = run(chat_start_dm(parts(), bob_id));
  ASSERT_TRUE(started);
  // Kept in a local so that begin, end and the found position all belong to one container. The
  // POST is searched for because the command also sends a GET to reload the chat list.
  const auto sent = service->requests();
  auto post = std::find_if(sent.begin(), sent.end(), [](const auto& r) { return r.method == "POST"; });
  ASSERT_NE(post, sent.end());
  EXPECT_EQ(post->body, R"({"kind":"dm","user_id":")" + bob + R"("})");
  // The order matters: the chat from the POST's answer is applied and told first, and only then is
  // the list reloaded and told.
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"details", "conversations"}));
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.details.contains(*started) && s.summaries.contains(*started); }));

  // The reload fails: the details stay, the command fails with the reload's error.
  sink.clear();
  // The fault matches the GET alone, so the POST for carol's chat still succeeds and its details
  // are applied before the reload fails.
  service->faults().add(answer("GET", "v1/conversations", 503, "network.server_unavailable"));
  const Uuid carol = *Uuid::parse(account("carol", "Carol"));
  auto reload_failed = run(chat_start_dm(parts(), carol));
  ASSERT_FALSE(reload_failed);
  EXPECT_EQ(client_error_code(reload_failed.error()), "network.server_unavailable");
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"details"}));

  sink.clear();
  // No account has this id, so the command fails before there is a chat to apply, and no event is
  // told.
  auto unknown = run(chat_start_dm(parts(), id_of(0xb0, 1)));
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(sink.kinds().empty());

  // With no token the command is refused here, before any request leaves.
  session.session.token.reset();
  service->clear_requests();
  auto signed_out = run(chat_start_dm(parts(), bob_id));
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(client_error_code(signed_out.error()), "client.wrong_state");
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(DirectTest, TypingIsThrottledPerChatAndAction) {
  // This test gives the chat no summary, so a chat the state does not know does not hold a signal
  // back.
  const Uuid chat = id_of(0xc0, 1);
  connected = true;
  typing(chat, TypingAction::typing);
  typing(chat, TypingAction::typing);
  typing(chat, TypingAction::other);            // counts as typing
  typing(chat, TypingAction::recording_voice);  // an entry of its own
  // Two frames come from four calls: the first typing and the recording. The second typing and
  // `other` both fall on the entry the first one made.
  EXPECT_EQ(frames(), (std::vector<std::string>{
                          R"({"data":{"action":"typing","conversation_id":")" + chat.to_string() + R"("},"type":"typing"})",
                          R"({"data":{"action":"recording_voice","conversation_id":")" + chat.to_string() +
                              R"("},"type":"typing"})"}));
  age(chat, std::chrono::milliseconds(2900));
  // Held back at 2.9 s, and the attempt must not renew the entry. If it did, the next 100 ms would
  // bring the entry to an age of 0.1 s instead of 3.0 s, and the signal after that would be held
  // back too.
  typing(chat, TypingAction::typing);
  EXPECT_TRUE(frames().empty());
  age(chat, std::chrono::milliseconds(100));
  typing(chat, TypingAction::other);
  EXPECT_EQ(frames().size(), 1u);  // 3.0 s have passed

  // Cancel always goes and lets the next typing out at once.
  typing(chat, TypingAction::cancel);
  typing(chat, TypingAction::typing);
  const auto after_cancel = frames();
  // The typing before the cancel had just renewed the throttle and no time was added since, so the
  // second frame can only be there because the cancel removed the entry.
  ASSERT_EQ(after_cancel.size(), 2u);
  EXPECT_NE(after_cancel[0].find("\"cancel\""), std::string::npos);
}

TEST_F(DirectTest, NoTypingForSavedChatsOthersRequestsOrWithoutASession) {
  const Uuid saved = id_of(0xc0, 1), requested = id_of(0xc0, 2), own_request = id_of(0xc0, 3);
  with_state([&](ChatState& s) {
    s.summaries[saved] = summary(saved, ConversationKind::saved);
    s.summaries[requested] = summary(requested, ConversationKind::dm);
    // A pending request carries the user who made it. Bob's blocks ann's typing, while the request
    // with her own id below does not.
    s.summaries[requested].request = ChatRequest{"pending", bob_id};
    s.summaries[own_request] = summary(own_request, ConversationKind::dm);
    s.summaries[own_request].request = ChatRequest{"pending", ann_id};
    return 0;
  });
  connected = true;
  typing(saved, TypingAction::typing);
  typing(requested, TypingAction::typing);
  typing(own_request, TypingAction::typing);
  // Only the signal for ann's own request gets through. Reading the frames also empties the queue
  // for the checks that follow.
  EXPECT_EQ(frames().size(), 1u);

  // Between sessions nothing goes, and the throttle still holds the next one back.
  const Uuid chat = id_of(0xc0, 4);
  connected = false;
  typing(chat, TypingAction::typing);
  connected = true;
  // The throttle entry was made although the callback queued nothing, so this signal counts as a
  // repeat within three seconds.
  typing(chat, TypingAction::typing);
  EXPECT_TRUE(frames().empty());

  // A full queue drops the signal.
  for (std::uint32_t i = 0; i < TestTypingQueue::capacity + 2; ++i) typing(id_of(0xc1, i), TypingAction::typing);
  // Each signal is for a different chat, so the throttle stops none of them. The queue starts
  // empty and takes `capacity` signals; the two beyond that are lost.
  EXPECT_EQ(frames().size(), TestTypingQueue::capacity);
}

TEST_F(DirectTest, MarkReadTellsTheServiceThenMovesTheMark) {
  const std::string chat_text = conversation();
  const Uuid chat = *Uuid::parse(chat_text);
  post(chat_text, 5, bob);
  with_state([&](ChatState& s) {
    auto sum = summary(chat);
    sum.last_seq = 5;
    sum.last_read_seq = 1;
    sum.unread_count = 4;
    s.summaries[chat] = sum;
    auto& window = s.windows[chat];
    // Message 4 is ann's own and message 5 is deleted below. With the mark at 2 that leaves
    // message 3 alone as unread, where plain subtraction (5 - 2) would give 3.
    for (std::int64_t seq = 1; seq <= 5; ++seq) window.messages[seq] = message(chat, seq, seq == 4 ? ann_id : bob_id);
    window.messages[5].deleted_at = "2024-05-01T11:00:00Z";
    return 0;
  });
  // Below the end: only others' undeleted messages above the mark count (seq 3).
  ASSERT_TRUE(run(chat_mark_read(parts(), chat, 2)));
  EXPECT_EQ(requests_to("/read"), (std::vector<std::string>{"POST v1/conversations/" + chat_text + "/read"}));
  EXPECT_EQ(service->requests().back().body, R"({"seq":2})");
  EXPECT_EQ(with_state([&](ChatState& s) { return s.summaries.at(chat).unread_count; }), 1);
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"conversation", "read"}));

  // At or below the mark, not marked unread: nothing is sent.
  service->clear_requests();
  sink.clear();
  ASSERT_TRUE(run(chat_mark_read(parts(), chat, 2)));
  EXPECT_TRUE(service->requests().empty());
  EXPECT_TRUE(sink.kinds().empty());

  // Marked unread: sent anyway; the mark is cleared, the position stays.
  with_state([&](ChatState& s) { return s.summaries.at(chat).settings.marked_unread = true; });
  ASSERT_TRUE(run(chat_mark_read(parts(), chat, 2)));
  EXPECT_EQ(requests_to("/read").size(), 1u);
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"conversation", "read"}));
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.summaries.at(chat).settings.marked_unread; }));

  // A failure changes nothing.
  sink.clear();
  // The fault is used up by one request, since the same call succeeds further down. The mark
  // staying at 2 with no event shows that the state is changed only after the service has agreed.
  service->faults().add(answer("POST", "v1/conversations/*/read", 500, "server.error"));
  auto failed = run(chat_mark_read(parts(), chat, 5));
  ASSERT_FALSE(failed);
  EXPECT_EQ(client_error_code(failed.error()), "server.error");
  EXPECT_EQ(with_state([&](ChatState& s) { return s.summaries.at(chat).last_read_seq; }), 2);
  EXPECT_TRUE(sink.kinds().empty());

  // At the end: nothing unread.
  ASSERT_TRUE(run(chat_mark_read(parts(), chat, 5)));
  EXPECT_EQ(with_state([&](ChatState& s) { return s.summaries.at(chat).unread_count; }), 0);

  // Position 9 lies above the mark of 5, so this call is not skipped as already read; it is the
  // missing token that stops it.
  session.session.token.reset();
  auto signed_out = run(chat_mark_read(parts(), chat, 9));
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(client_error_code(signed_out.error()), "client.wrong_state");
}

// A chat's read position and its members' marks, as the state keeps them.
void keep_reads(ChatState& s, ConversationSummary sum, std::int64_t last_seq, std::int64_t read, std::int64_t unread,
                const std::vector<std::pair<Uuid, std::int64_t>>& members) {
  // The unread count is given by the caller and not worked out from the positions, so a test can
  // see whether the code under test recounts it. Members keep the order given, which lets tests
  // find them by index. Details already held for the chat are replaced.
  sum.last_seq = last_seq;
  sum.last_read_seq = read;
  sum.unread_count = unread;
  s.summaries[sum.id] = sum;
  Conversation d;
  d.id = sum.id;
  for (const auto& [id, seq] : members) {
    Member m;
    m.user.id = id;
    m.last_read_seq = seq;
    d.members.push_back(m);
  }
  s.details[sum.id] = d;
}

TEST_F(DirectTest, ReadMarksOfOthersOnlyRaiseTheirMember) {
  const Uuid chat = id_of(0xc0, 1);
  with_state([&](ChatState& s) {
    // Ann has read up to 3 of 9, leaving 6 unread, and bob's mark stands at 7. Ann is not among
    // the members here.
    keep_reads(s, summary(chat), 9, 3, 6, {{bob_id, 7}});
    return 0;
  });
  run(apply_read_mark(parts(), chat, bob_id, 5));  // never lowered, and not told
  run(apply_read_mark(parts(), chat, bob_id, 8));
  run(apply_read_mark(parts(), chat, bob_id, 8));  // the same mark again
  EXPECT_EQ(with_state([&](ChatState& s) { return s.details.at(chat).members[0].last_read_seq; }), 8);
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"read"}));
  // The own mark without a window: the count stays.
  sink.clear();
  run(apply_read_mark(parts(), chat, ann_id, 5));
  // Moving the mark from 3 to 5 does not turn the count into 9 - 5 = 4. Without the messages it
  // cannot be known which of them are ann's own or deleted.
  EXPECT_EQ(with_state([&](ChatState& s) { return s.summaries.at(chat).unread_count; }), 6);
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"conversation", "read"}));
}

// The service echoes the own mark this program has just sent and applied: told once.
TEST_F(DirectTest, TheOwnMarkEchoedByTheServiceIsToldOnce) {
  const std::string chat_text = conversation();
  const Uuid chat = *Uuid::parse(chat_text);
  with_state([&](ChatState& s) {
    // Ann's position is held twice, in the summary and in her member entry, and both start at 1.
    // Both must have moved to 5 before the echo arrives, or the echo would still find something to
    // raise and tell it again.
    keep_reads(s, summary(chat), 5, 1, 4, {{ann_id, 1}, {bob_id, 1}});
    return 0;
  });
  ASSERT_TRUE(run(chat_mark_read(parts(), chat, 5)));
  run(apply_read_mark(parts(), chat, ann_id, 5));
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"conversation", "read"}));
  EXPECT_EQ(with_state([&](ChatState& s) { return s.details.at(chat).members[0].last_read_seq; }), 5);
}

TEST_F(DirectTest, LoadDetailsPicksUpToTwentyNewChats) {
  std::vector<std::string> chats;
  for (int i = 0; i < 26; ++i) chats.push_back(conversation());
  const Uuid known = *Uuid::parse(chats[0]);
  with_state([&](ChatState& s) {
    // An entry in the details is enough to count as loaded; its other fields stay at their
    // defaults.
    s.details[known].id = known;
    return 0;
  });
  std::vector<Uuid> ids;
  for (const auto& c : chats) ids.push_back(*Uuid::parse(c));
  ids.insert(ids.begin() + 1, ids[1]);  // a repeat counts once
  ASSERT_TRUE(run(chat_load_details(parts(), ids)));
  const auto loads = requests_to("");
  EXPECT_EQ(sink.of<events::Details>().size(), 20u);
  ASSERT_EQ(loads.size(), 20u);
  EXPECT_EQ(loads.front(), "GET v1/conversations/" + chats[1]);
  // Chat 0 is known and the repeat of chat 1 is dropped, and neither uses up one of the 20 places.
  // So chats 1 to 20 are loaded in the order given and 21 to 25 are left out. Had either counted,
  // the last one would be chat 19.
  EXPECT_EQ(loads.back(), "GET v1/conversations/" + chats[20]);

  service->clear_requests();
  sink.clear();
  ASSERT_TRUE(run(chat_load_details(parts(), {known})));
  ASSERT_TRUE(run(chat_load_details(parts(), {})));
  EXPECT_TRUE(service->requests().empty());

  // The third of five fails: two stay loaded, the last two are not asked for.
  std::vector<Uuid> five;
  for (int i = 0; i < 5; ++i) five.push_back(*Uuid::parse(conversation()));
  service->faults().add(answer("GET", "v1/conversations/" + five[2].to_string(), 404, "conversation.not_found"));
  auto failed = run(chat_load_details(parts(), five));
  ASSERT_FALSE(failed);
  EXPECT_EQ(client_error_code(failed.error()), "conversation.not_found");
  EXPECT_EQ(sink.of<events::Details>().size(), 2u);
  // Three requests, two that succeeded and the one that failed: the chats are asked for one after
  // another, and the first error ends the run.
  EXPECT_EQ(service->requests().size(), 3u);
}

TEST_F(DirectTest, DeleteMessageApiReadsNoBody) {
  const std::string chat_text = conversation();
  post(chat_text, 1, ann);
  const auto id = service->with_world([&](fake::World& w) { return w.conversations.at(chat_text).messages[0].id; });
  // Calls the API function directly with a token, without the chat state, so only the service's
  // answer decides the result.
  auto deleted = run(delete_message_api(session.api, token, *Uuid::parse(id)));
  EXPECT_TRUE(deleted);
  // Deleting twice is an error with a code of its own, so a caller that repeats the request must
  // expect `message.deleted`.
  auto again = run(delete_message_api(session.api, token, *Uuid::parse(id)));
  ASSERT_FALSE(again);
  EXPECT_EQ(client_error_code(again.error()), "message.deleted");
  auto missing = run(delete_message_api(session.api, token, id_of(0xe9, 1)));
  ASSERT_FALSE(missing);
  // The pointer is null when the error is of another kind, so this check has to stop the test
  // before the status is read through it.
  ASSERT_NE(missing.error().get<ClientError::Server>(), nullptr);
  EXPECT_EQ(missing.error().get<ClientError::Server>()->status, 404);
}

}  // namespace
}  // namespace murmelo::core::test
