// Sending against the fake service: the text send with its pending entry, the
// service's answers and what they leave on the entry, retry and discard, edits,
// reactions and the poll commands on the plain road.

#include "chat/sending/send.h"

#include <boost/asio/steady_timer.hpp>

#include <thread>

#include "chat_fixture.h"
#include "chat/sending/changes.h"
#include "chat/history/pages.h"
#include "support/wait.h"

namespace murmelo::core::test {
namespace {

// Gives each test one conversation that both the service and the chat state know. The helpers look
// at both sides: pending() and window() at what the client holds, service_messages() at what
// really arrived.
class SendTest : public ChatFixture {
 protected:
  SendTest() {
    chat_text = conversation();
    chat = *Uuid::parse(chat_text);
    // The chat starts with an empty window, which is where window() later looks for the sent
    // messages. with_state passes on what its lambda returns, so the 0 means nothing.
    with_state([&](ChatState& s) {
      s.summaries[chat] = summary(chat);
      s.windows[chat] = HistoryWindow{};
      return 0;
    });
  }
  // Runs the send to its end. Success means only that the text was taken into the pending list: if
  // the request then fails, the result is still good and the failure is found on the entry.
  Result<void> send(const Uuid& client, std::string body, SendOptions options = {}) {
    return run(send_text(parts(), ChatId::of(chat), MessageId::of(client), std::move(body), std::move(options)));
  }
  // A copy of the whole list, not only the entries of the fixture's chat; the slow mode test
  // relies on that.
  std::vector<PendingMessage> pending() {
    return with_state([&](ChatState& s) { return s.pending; });
  }
  std::vector<Message> window() {
    return with_state([&](ChatState& s) {
      std::vector<Message> out;
      for (const auto& [seq, m] : s.windows[chat].messages) out.push_back(m);
      return out;
    });
  }
  // Counting at the service shows a message that was sent twice even when the client displays it
  // once.
  std::size_t service_messages() {
    return service->with_world([&](fake::World& w) { return w.conversations.at(chat_text).messages.size(); });
  }
  // The states the `pending` events showed for the chat, in order.
  std::vector<std::string> pending_states() {
    // Adds one string per item, so an event with two entries gives two strings, and "none" for an
    // event whose list is empty. An index is therefore an event number only while no more than one
    // entry is pending.
    std::vector<std::string> out;
    for (const auto& e : sink.of<events::Pending>()) {
      if (e.items.empty()) out.push_back("none");
      for (const auto& item : e.items) {
        auto o = object_of(item);
        // The state is written either as a bare string or as an object whose "kind" names it, so
        // both forms are read.
        out.push_back(std::string(o.at("state").is_string() ? o.at("state").as_string()
                                                             : o.at("state").as_object().at("kind").as_string()));
      }
    }
    return out;
  }
  // A fault has to be added before the request it is meant for. It answers one request and is then
  // used up, so the next one on the same path gets the normal answer.
  void fault(fake::HttpFault f) { service->faults().add(std::move(f)); }
  std::string messages_path() { return "v1/conversations/" + chat_text + "/messages"; }

  // The same id in two forms: the text for the service's world and for paths, the Uuid for the
  // chat state.
  std::string chat_text;
  Uuid chat;
};

TEST_F(SendTest, ATextGoesOutAndResolvesItsEntry) {
  // The chat state has not been told who is signed in: the send takes it from the session.
  ASSERT_FALSE(with_state([](ChatState& s) { return s.own_user_id.has_value(); }));
  ASSERT_TRUE(send(id_of(1, 1), "  hello there \n"));
  EXPECT_TRUE(pending().empty());
  auto held = window();
  ASSERT_EQ(held.size(), 1u);
  // The blanks around the text are gone before it is sent.
  EXPECT_EQ(held[0].body, "hello there");
  EXPECT_EQ(held[0].client_msg_id, id_of(1, 1));
  auto kinds = sink.kinds();
  // Only the first two events are pinned; others follow, and their kind and order are left open.
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds[0], "pending");  // the entry, sending
  EXPECT_EQ(kinds[1], "pending");  // resolved
  EXPECT_EQ(service_messages(), 1u);
}

TEST_F(SendTest, TextsTheCoreRefusesItself) {
  struct Case {
    const char* name;
    std::string body;
    std::string code;
  };
  // Exactly 4000 characters but 16000 bytes, so a limit on bytes would refuse it.
  std::string emoji4000;
  for (int i = 0; i < 4000; ++i) emoji4000 += "\U0001F600";
  const std::vector<Case> cases = {
      {"blanks only", " \t\n", "message.empty"},
      {"no-break and ideographic spaces", "\u00a0\u3000", "message.empty"},
      {"4001 characters", std::string(4001, 'a'), "message.too_long"},
  };
  // All rows share one client id. That works because a refusal comes before an entry is made: a
  // leftover entry would make the next row fail with client.wrong_state instead.
  for (const auto& c : cases) {
    auto r = send(id_of(1, 2), c.body);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(client_error_code(r.error()), c.code) << c.name;
  }
  EXPECT_TRUE(sink.events().empty());
  // With the blanks around it the text has 4004 characters, so it passes only if it is trimmed
  // before it is counted.
  EXPECT_TRUE(send(id_of(1, 3), "  " + emoji4000 + "  "));  // counted after trimming, in characters
  EXPECT_TRUE(pending().empty());
  // The single request belongs to the accepted text; the three refused ones never reached the
  // service.
  EXPECT_TRUE(requests_to("/messages").size() == 1);
}

TEST_F(SendTest, AClientIdIsSentOnce) {
  // A pending id cannot be used again, in this chat or another.
  fault(answer("POST", messages_path(), 400, "message.reply_invalid"));
  // The refusal leaves this entry in the list as failed, which keeps its client id taken.
  ASSERT_TRUE(send(id_of(1, 4), "first"));
  auto again = send(id_of(1, 4), "second");
  ASSERT_FALSE(again);
  EXPECT_EQ(client_error_code(again.error()), "client.wrong_state");
  ASSERT_EQ(pending().size(), 1u);
  EXPECT_EQ(pending()[0].body, "first");
  // The service answers a repeated id with the message it made the first time.
  ASSERT_TRUE(send(id_of(1, 5), "once"));
  with_state([&](ChatState& s) {
    // Copies the failed entry to get its chat and other fields, then gives it the id of the
    // message already sent and a fresh state. It stands for a send whose answer never arrived.
    PendingMessage e = s.pending[0];
    e.client_msg_id = id_of(1, 5);
    e.body = "once";
    e.state = {};
    s.pending.push_back(e);
    return 0;
  });
  // send_message sends an entry that is already in the list, while send_text makes the entry first
  // and would refuse an id that is pending. One message on each side shows that the repeat was
  // matched by its id.
  ASSERT_TRUE(run(send_message(parts(), MessageId::of(id_of(1, 5)))));
  EXPECT_EQ(service_messages(), 1u);
  EXPECT_EQ(window().size(), 1u);
}

TEST_F(SendTest, WhatTheAnswerLeavesOnTheEntry) {
  struct Case {
    const char* name;
    fake::HttpFault fault;
    std::string state;
    std::string code;
  };
  fake::HttpFault dropped;
  dropped.method = "POST";
  dropped.path = messages_path();
  dropped.drop = true;
  // The status alone does not decide: 429 with rate_limited leaves the entry waiting, 429 with
  // conversation.slow_mode makes it fail. A failed entry keeps the service's code, a waiting one
  // has none.
  const std::vector<Case> cases = {
      {"unavailable", answer("POST", messages_path(), 503, "network.server_unavailable"), "waiting", ""},
      {"rate limited", answer("POST", messages_path(), 429, "rate_limited"), "waiting", ""},
      {"slow mode though 429", answer("POST", messages_path(), 429, "conversation.slow_mode"), "failed",
       "conversation.slow_mode"},
      {"refused", answer("POST", messages_path(), 400, "message.reply_invalid"), "failed", "message.reply_invalid"},
      {"no answer", dropped, "waiting", ""},
  };
  // Entries of earlier rows stay in the list, so every row needs its own id, here 11 to 15, and
  // finds its entry at the back.
  std::uint32_t n = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fault(c.fault);
    const Uuid client = id_of(1, ++n);
    ASSERT_TRUE(send(client, "text"));  // the send's own failure stays on the entry
    auto list = pending();
    ASSERT_FALSE(list.empty());
    const auto& e = list.back();
    EXPECT_EQ(e.client_msg_id, client);
    EXPECT_EQ(e.state.kind == PendingState::Kind::waiting ? "waiting" : "failed", c.state);
    EXPECT_EQ(e.state.code, c.code);
  }
  // None of these answers, not even the refusals, ends the session.
  EXPECT_TRUE(signed_in());
}

TEST_F(SendTest, ARevokedSessionEndsAndTheEntryFails) {
  fault(answer("POST", messages_path(), 401, "auth.session_revoked"));
  ASSERT_TRUE(send(id_of(1, 30), "text"));
  // The entry outlives the session, with the code that ended it.
  EXPECT_EQ(pending().at(0).state.code, "auth.session_revoked");
  EXPECT_FALSE(signed_in());
}

TEST_F(SendTest, SlowModeRefusesTheSecondSend) {
  // bob's chat with slow mode; ann is a plain member there.
  fake::NewConversation c;
  c.kind = "group";
  c.title = "Slow";
  c.created_by = bob;
  c.member_ids = {ann};
  const std::string slow_text = service->add_conversation(c);
  // Slow mode is set directly in the service's world. Two sends in a row fall well within the 60
  // seconds, so the first passes and the second is refused.
  service->with_world([&](fake::World& w) {
    w.conversations.at(slow_text).slow_mode_seconds = 60;
    return 0;
  });
  const Uuid slow = *Uuid::parse(slow_text);
  // send() is tied to the fixture's chat, so the other chat needs send_text itself.
  ASSERT_TRUE(run(send_text(parts(), ChatId::of(slow), MessageId::of(id_of(1, 40)), "one", {})));
  ASSERT_TRUE(run(send_text(parts(), ChatId::of(slow), MessageId::of(id_of(1, 41)), "two", {})));
  auto list = pending();
  // The first text was accepted and its entry resolved, so the one left over is the second.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].body, "two");
  EXPECT_EQ(list[0].state.kind, PendingState::Kind::failed);
  EXPECT_EQ(list[0].state.code, "conversation.slow_mode");
}

TEST_F(SendTest, RetryAfterAFailureSendsTheEntry) {
  fault(answer("POST", messages_path(), 503, "network.server_unavailable"));
  ASSERT_TRUE(send(id_of(1, 50), "again"));
  ASSERT_EQ(pending().at(0).state.kind, PendingState::Kind::waiting);
  // Drops the events of the first send, so the states read below come from the retry alone.
  sink.clear();
  // Only the id is passed: the text and the options come from the entry kept by the failed send.
  run(retry_pending(parts(), MessageId::of(id_of(1, 50))));
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(window().size(), 1u);
  auto states = pending_states();
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[0], "sending");  // shown before the request goes out
  EXPECT_EQ(states[1], "none");
  // Unknown ids and entries on their way answer without a request.
  sink.clear();
  service->clear_requests();
  run(retry_pending(parts(), MessageId::of(id_of(1, 99))));
  run(discard_pending(parts(), MessageId::of(id_of(1, 99))));
  // An unknown id must leave no trace at all, neither an event that redraws the list nor a
  // request.
  EXPECT_TRUE(sink.events().empty());
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(SendTest, DiscardRemovesTheEntry) {
  fault(answer("POST", messages_path(), 400, "message.reply_invalid"));
  ASSERT_TRUE(send(id_of(1, 60), "gone"));
  sink.clear();
  run(discard_pending(parts(), MessageId::of(id_of(1, 60))));
  EXPECT_TRUE(pending().empty());
  // A single event with the emptied list tells the user interface that the entry is gone.
  EXPECT_EQ(pending_states(), std::vector<std::string>{"none"});
  // A retry after the discard sends nothing.
  service->clear_requests();
  run(retry_pending(parts(), MessageId::of(id_of(1, 60))));
  EXPECT_TRUE(requests_to("/messages").empty());
  EXPECT_EQ(service_messages(), 0u);
}

TEST_F(SendTest, ADiscardDuringTheRequestIsNotUndone) {
  fake::HttpFault slow;
  slow.method = "POST";
  slow.path = messages_path();
  // The delay keeps the request open long enough for the discard to come before the 503 does.
  slow.delay = std::chrono::milliseconds(300);
  slow.status = 503;
  slow.code = "network.server_unavailable";
  fault(slow);
  // Coroutine lambdas take what they use as parameters: the closure is gone once spawned.
  auto sending = runtime.spawn([](ChatParts p, Uuid c) -> Task<void> {
    (void)co_await send_text(p, ChatId::of(c), MessageId::of(id_of(1, 70)), "x", {});
  }(parts(), chat));
  // The entry is listed before the answer comes, so a list that is no longer empty shows that the
  // send has begun.
  ASSERT_TRUE(vy::testing::wait_until([&] { return !pending().empty(); }));
  run(discard_pending(parts(), MessageId::of(id_of(1, 70))));
  // The late failure must have been handled before the list is checked; without this wait the
  // check could pass before the entry had a chance to come back.
  run(sending.wait());
  EXPECT_TRUE(pending().empty());  // the failure found no entry to mark
}

TEST_F(SendTest, ADiscardBeforeTheRequestKeepsTheMessageBack) {
  // The entry is put in by hand so that send_message can be started separately, once the session
  // is locked.
  with_state([&](ChatState& s) {
    PendingMessage e;
    e.client_msg_id = id_of(1, 75);
    e.conversation_id = chat;
    e.body = "never";
    s.pending.push_back(e);
    return 0;
  });
  // The send waits for the session while it prepares; the discard comes then.
  std::atomic<bool> locked{false}, release{false};
  auto holder = runtime.spawn([](SessionCore* core, std::atomic<bool>* held, std::atomic<bool>* let_go) -> Task<void> {
    // The guard lives until the coroutine ends, so the session stays locked until let_go is set.
    auto guard = co_await lock_session(*core);
    *held = true;
    // Waiting on a timer gives the thread back between looks at the flag, so the send and the
    // discard can run meanwhile. Sleeping here would block a runtime thread.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    while (!*let_go) {
      timer.expires_after(std::chrono::milliseconds(5));
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
  }(&session, &locked, &release));
  while (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto sending = runtime.spawn(
      [](ChatParts p) -> Task<void> { (void)co_await send_message(p, MessageId::of(id_of(1, 75))); }(parts()));
  // Time for the send to start and come to wait for the lock before the entry is discarded.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  run(discard_pending(parts(), MessageId::of(id_of(1, 75))));
  // The order matters: the lock is released only after the discard is done, so the send goes on
  // with its entry already gone and has to notice that before it posts.
  release = true;
  run(holder.wait());
  // Both coroutines end before the checks, so no request can still follow. This also keeps the
  // flags, which the holder reaches through pointers, alive for as long as it uses them.
  run(sending.wait());
  EXPECT_TRUE(requests_to("/messages").empty());
  EXPECT_EQ(service_messages(), 0u);
}

TEST_F(SendTest, EditingAMessage) {
  ASSERT_TRUE(send(id_of(1, 80), "first text"));
  // Edits name a message by the id the service gave it, not by the client id it was sent with.
  const Uuid sent = window().at(0).id;
  ASSERT_TRUE(run(edit_message(parts(), MessageId::of(sent), "  second text  ")));
  EXPECT_EQ(window().at(0).body, "second text");
  EXPECT_TRUE(window().at(0).edited_at);

  struct Case {
    const char* name;
    Uuid id;
    std::string body;
    std::string code;
  };
  // A blank edit answers message.too_long, where a blank new text answers message.empty. The last
  // row shows that a message has to be held locally before a request is made for it.
  const std::vector<Case> cases = {
      {"blank", sent, "   ", "message.too_long"},
      {"4001 characters", sent, std::string(4001, 'a'), "message.too_long"},
      {"not held", id_of(2, 1), "text", "message.not_found"},
  };
  service->clear_requests();
  for (const auto& c : cases) {
    auto r = run(edit_message(parts(), MessageId::of(c.id), c.body));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(client_error_code(r.error()), c.code) << c.name;
  }
  EXPECT_TRUE(service->requests().empty());

  // bob's message is held but not ann's to edit: the service refuses.
  const std::string theirs = service->post_text(chat_text, bob, "bob's");
  Message copy = message(chat, 2, bob_id);
  // The held copy takes the service's id so that the edit reaches a real message. Without a held
  // copy it would end in message.not_found and never get to the service's own refusal.
  copy.id = *Uuid::parse(theirs);
  with_state([&](ChatState& s) {
    s.windows[chat].messages[2] = copy;
    return 0;
  });
  auto refused = run(edit_message(parts(), MessageId::of(copy.id), "mine now"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(client_error_code(refused.error()), "message.not_own");
}

TEST_F(SendTest, Reactions) {
  ASSERT_TRUE(send(id_of(1, 90), "react to me"));
  const Uuid sent = window().at(0).id;
  ASSERT_TRUE(run(react_to_message(parts(), MessageId::of(sent), " \U0001F44D ", true)));
  auto held = window().at(0);
  ASSERT_EQ(held.reactions.size(), 1u);
  // The emoji is held without the blanks it was given with.
  EXPECT_EQ(held.reactions[0].emoji, "\U0001F44D");
  EXPECT_EQ(held.reactions[0].user_ids, std::vector<Uuid>{ann_id});

  // A failed request takes the optimistic change back.
  fault(answer("DELETE", "v1/messages/*/reactions/*", 500, "server.error"));
  // The stars stand for the message id and the emoji. The fault is used up by this call, so the
  // same removal succeeds right after it.
  auto failed = run(react_to_message(parts(), MessageId::of(sent), "\U0001F44D", false));
  ASSERT_FALSE(failed);
  EXPECT_EQ(window().at(0).reactions.size(), 1u);
  ASSERT_TRUE(run(react_to_message(parts(), MessageId::of(sent), "\U0001F44D", false)));
  EXPECT_TRUE(window().at(0).reactions.empty());

  service->clear_requests();
  // The emoji becomes a segment of the request path, where "." and ".." have a meaning of their
  // own and escaping does not change dots. Blanks are trimmed first, so " . " is refused too. 33
  // characters are one too many; the last line of the test shows that 32 pass.
  for (const std::string& bad : std::vector<std::string>{".", "..", " . ", "", "   ", std::string(33, '!')}) {
    auto r = run(react_to_message(parts(), MessageId::of(sent), bad, true));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(client_error_code(r.error()), "reaction.invalid") << bad;
  }
  EXPECT_TRUE(service->requests().empty());
  EXPECT_TRUE(run(react_to_message(parts(), MessageId::of(sent), std::string(32, '!'), true)));
}

TEST_F(SendTest, PollsAndVotesOnThePlainRoad) {
  // The blank option is dropped, which leaves two and makes the poll valid. Only then does it fail
  // for not being encrypted; the invalid polls below report their own code instead, so validation
  // comes first.
  auto plain = run(send_poll(parts(), ChatId::of(chat), "Lunch?", {"Pizza", "  ", " Soup "}, false));
  ASSERT_FALSE(plain);
  EXPECT_EQ(client_error_code(plain.error()), "poll.encrypted_only");
  auto invalid = run(send_poll(parts(), ChatId::of(chat), "   ", {"a", "b"}, false));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(client_error_code(invalid.error()), "poll.question_invalid");
  // Dropping the blank option leaves one, which is too few.
  auto count = run(send_poll(parts(), ChatId::of(chat), "Q", {"a", "   "}, false));
  ASSERT_FALSE(count);
  EXPECT_EQ(client_error_code(count.error()), "poll.options_count");
  auto vote = run(vote_in_poll(parts(), MessageId::of(id_of(3, 1)), {0}));
  ASSERT_FALSE(vote);
  EXPECT_EQ(client_error_code(vote.error()), "poll.not_found");
  // Every refusal here, the vote on a message that is not held included, is made without asking
  // the service.
  EXPECT_TRUE(service->requests().empty());
}

// The service took the message but its copy could not be read back: it stays shown as
// being sent (never failed, never gone), a retry sends nothing, and the next history
// load puts the service's copy in its place.
TEST_F(SendTest, AnAcceptedMessageWithoutALocalCopyWaitsForTheNextHistoryLoad) {
  // Entries of this chat as a send leaves them, in the given states.
  auto add_entry = [&](const Uuid& id, PendingState::Kind kind) {
    with_state([&](ChatState& s) {
      // No send runs in this test to take the user from the session, so the own id is set by hand.
      s.own_user_id = ann_id;
      PendingMessage e;
      e.client_msg_id = id;
      e.conversation_id = chat;
      e.body = "sealed";
      e.state = PendingState{kind, {}};
      s.pending.push_back(e);
      return 0;
    });
  };
  // Starts as waiting, so that the change to sending is the work of the call and not of the setup.
  add_entry(id_of(1, 95), PendingState::Kind::waiting);
  auto r = run(accepted_without_copy(parts(), ChatId::of(chat), MessageId::of(id_of(1, 95))));
  EXPECT_TRUE(r);
  ASSERT_EQ(pending().size(), 1u);
  EXPECT_EQ(pending()[0].state.kind, PendingState::Kind::sending);
  EXPECT_EQ(pending_states().back(), "sending");
  // A waiting entry would be posted by a retry. This one counts as being on its way, so the retry
  // leaves it alone and the service still has no message.
  run(retry_pending(parts(), MessageId::of(id_of(1, 95))));
  EXPECT_EQ(service_messages(), 0u);
  EXPECT_EQ(pending().size(), 1u);

  // The service's copy, as its post left it.
  service->post_text(chat_text, ann, "sealed");
  service->with_world([&](fake::World& w) {
    // The client id is what the history load matches on. It is set on the newest message, so this
    // has to happen before the next post.
    w.conversations.at(chat_text).messages.back().client_msg_id = id_of(1, 95).to_string();
    return 0;
  });
  // Someone else's message with the same client id resolves nothing.
  add_entry(id_of(1, 96), PendingState::Kind::sending);
  service->post_text(chat_text, bob, "theirs");
  service->with_world([&](fake::World& w) {
    w.conversations.at(chat_text).messages.back().client_msg_id = id_of(1, 96).to_string();
    return 0;
  });
  ASSERT_TRUE(run(load_history_page(parts(), chat)));
  // The first entry was replaced by ann's own message, while the second stays although bob's
  // message has its client id.
  ASSERT_EQ(pending().size(), 1u);
  EXPECT_EQ(pending()[0].client_msg_id, id_of(1, 96));
  auto held = window();
  // bob's message is held like any other in the history; it just resolves no entry.
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].client_msg_id, id_of(1, 95));
  EXPECT_EQ(held[0].body, "sealed");
}

}  // namespace
}  // namespace murmelo::core::test
