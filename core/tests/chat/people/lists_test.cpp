// The blocked list and contacts against the fake service: loads, the latest-started
// load winning, blocking with its clean-up of message requests, contacts changed
// through the service; and the answers to message requests.

#include "chat/people/lists.h"

#include <future>
#include <thread>

#include "chat_fixture.h"
#include "support/wait.h"
#include "tls/tls_server.h"
#include "api/send.h"
#include "chat/people/requests.h"

namespace murmelo::core::test {
namespace {

// Lets a test start a load, go on, and collect the result later through a future. The task is
// taken by value, so the coroutine owns it while it waits; the promise is only pointed to and must
// outlive the coroutine.
Task<void> store_into(Task<Result<void>> task, std::promise<Result<void>>* out) { out->set_value(co_await std::move(task)); }

// Sets up the same chat on both sides: in the fake service, which answers the calls, and in the
// local state, which those calls should change. The small readers turn lists and results into
// strings that can be compared directly.
class PeopleListsTest : public ChatFixture {
 protected:
  // A chat in the local chat list (and the service's) carrying a request by `by`.
  Uuid request_chat(const std::string& by, bool in_service = true) {
    // The chat is created in the service first and its id reused locally, so a later accept or
    // decline finds it there. With in_service false only the local side believes in the request,
    // which is how a request already answered elsewhere is played.
    const std::string id = conversation("dm");
    service->with_world([&](fake::World& w) {
      if (in_service) w.conversations.at(id).request = fake::ChatRequest{"pending", by};
      return 0;
    });
    const Uuid chat = *Uuid::parse(id);
    with_state([&](ChatState& s) {
      auto summary = this->summary(chat, ConversationKind::dm);
      summary.request = ChatRequest{"pending", *Uuid::parse(by)};
      s.summaries[chat] = summary;
      return 0;
    });
    return chat;
  }
  // Opened details of the chat, with bob's request.
  void hold_details(const Uuid& chat) {
    // Details are held apart from the summaries, so a request can stand in both places and
    // accepting it has to clear both.
    with_state([&](ChatState& s) {
      Conversation d;
      d.id = chat;
      d.request = ChatRequest{"pending", bob_id};
      s.details[chat] = d;
      return 0;
    });
  }
  bool listed(const Uuid& chat) {
    return with_state([&](ChatState& s) { return s.summaries.count(chat) > 0; });
  }
  // Yields "null" while no list has been loaded and "[]" for a loaded list with nobody in it. The
  // tests below rely on telling the two apart.
  std::string blocks_json() { return run(blocked_list_json(parts())); }
  std::string contacts_json() { return run(contact_list_json(parts())); }
  static std::string code(const Result<void>& r) { return r ? "ok" : client_error_code(r.error()); }
};

TEST_F(PeopleListsTest, BlockingForgetsOnlyTheRequestsThatPersonMadeToUs) {
  with_state([&](ChatState& s) {
    s.own_user_id = ann_id;
    return 0;
  });
  EXPECT_EQ(blocks_json(), "null");
  // This chat and the next are both direct chats with a pending request and differ only in who
  // asked, so neither the kind nor the mere presence of a request is enough to pick the one to
  // forget.
  const Uuid theirs = request_chat(bob);
  const Uuid ours = request_chat(ann);  // our own request to them stays
  const Uuid plain = *Uuid::parse(conversation("group"));
  with_state([&](ChatState& s) {
    s.summaries[plain] = summary(plain);
    return 0;
  });

  ASSERT_EQ(code(run(block_person(parts(), bob_id))), "ok");
  EXPECT_FALSE(listed(theirs));
  EXPECT_TRUE(listed(ours));
  EXPECT_TRUE(listed(plain));
  // The exact list also fixes the order, with the chat's removal ahead of the reloaded block list,
  // and shows that just one chat was removed.
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"conversation_removed", "blocks"}));
  const auto list = boost::json::parse(blocks_json()).as_array();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].at("user").at("id").as_string(), bob);
  EXPECT_TRUE(list[0].at("blocked_at").is_string());

  // The block stands on the service: bob can no longer write to ann directly.
  EXPECT_TRUE(service->with_world([&](fake::World& w) { return fake::blocked_between(w, ann, bob); }));

  sink.clear();
  // Unblocking reloads the list but brings no forgotten chat back: the single event is the list
  // itself, now loaded and empty.
  ASSERT_EQ(code(run(unblock_person(parts(), bob_id))), "ok");
  EXPECT_EQ(blocks_json(), "[]");
  EXPECT_EQ(sink.kinds(), std::vector<std::string>{"blocks"});
}

TEST_F(PeopleListsTest, FailuresLeaveTheListsAsTheyWere) {
  // Loads both lists before anything fails, so the baseline is "[]". A failure that threw a list
  // away would then show as "null", and one that stored half an answer would show an item.
  ASSERT_EQ(code(run(refresh_blocked_list(parts()))), "ok");
  ASSERT_EQ(code(run(refresh_contacts(parts()))), "ok");
  const Uuid theirs = request_chat(bob);
  sink.clear();
  // Drops the two loads above from the record, since each case compares every request that reached
  // the service.
  service->clear_requests();

  struct Case {
    std::string name;
    std::function<void()> setup;
    std::function<Result<void>()> run;
    std::string code;
    // Tells how far a call got: PUT alone means the change was refused and no reload followed, PUT
    // then GET that the change went through and the reload was tried.
    std::vector<std::string> sent;  // requests that reached the service
  };
  const std::vector<Case> cases = {
      {"blocking oneself is refused, nothing forgotten or reloaded", [] {},
       [&] { return run(block_person(parts(), ann_id)); }, "block.self", {"PUT"}},
      {"a list without items", [&] { service->faults().add(answer("GET", "v1/me/blocks", 200, {}, R"({"list":[]})")); },
       [&] { return run(refresh_blocked_list(parts())); }, "client.protocol", {"GET"}},
      {"a blocked person without blocked_at",
       [&] {
         // The user is complete and only the time of the block is absent, so the protocol error
         // comes from that one field. The item is refused, not stored without its time.
         service->faults().add(answer("GET", "v1/me/blocks", 200, {},
                                     R"({"items":[{"user":{"id":")" + bob +
                                         R"(","username":"bob","display_name":"Bob","status":"active"}}]})"));
       },
       [&] { return run(refresh_blocked_list(parts())); }, "client.protocol", {"GET"}},
      {"a contact of an unknown source",
       [&] {
         // ContactsComeWithTheirSourceAndTimeAsSent below shows "added" and "chat" being read. A
         // source outside the known ones fails the load as a whole instead of passing through as
         // text.
         service->faults().add(answer("GET", "v1/me/contacts", 200, {},
                                     R"({"items":[{"user":{"id":")" + bob +
                                         R"(","username":"bob","display_name":"Bob","status":"active"},)"
                                         R"("source":"imported","added_at":"x"}]})"));
       },
       [&] { return run(refresh_contacts(parts())); }, "client.protocol", {"GET"}},
      {"an add whose reload fails answers the reload's error",
       [&] { service->faults().add(answer("GET", "v1/me/contacts", 503, {}, "busy")); },
       [&] { return run(change_contact(parts(), bob_id, true)); }, "network.server_unavailable", {"PUT", "GET"}},
  };
  // State is not reset between cases. Each must leave both lists, the request chat and the sink
  // untouched, or the cases after it fail as well.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    EXPECT_EQ(code(c.run()), c.code);
    std::vector<std::string> sent;
    for (const auto& r : service->requests()) sent.push_back(r.method);
    EXPECT_EQ(sent, c.sent);
    service->clear_requests();
    EXPECT_EQ(blocks_json(), "[]");
    EXPECT_EQ(contacts_json(), "[]");
    EXPECT_TRUE(listed(theirs));
    EXPECT_TRUE(sink.kinds().empty());
  }
}

TEST_F(PeopleListsTest, TheLoadStartedLastWinsWhateverOrderTheAnswersCome) {
  // Bob is a contact before either load starts, so the first answer holds one person and the
  // second, asked after Carl is added, holds two.
  service->with_world([&](fake::World& w) {
    w.people.contacts[ann].push_back({bob, "2024-05-01"});
    return 0;
  });
  // The first load's answer is held back until after the second one's, however slow the
  // machine: it is read before Carl joins the list, the second one after.
  auto gate = std::make_shared<vy::testing::ReplyGate>();
  auto slow = answer("GET", "v1/me/contacts", 0);
  // With no status the entry does not make up an answer: the service's own one is produced and
  // merely held at the gate.
  slow.status.reset();
  slow.gate = gate;
  service->faults().add(slow);
  std::promise<Result<void>> first;
  auto first_done = first.get_future();
  auto handle = spawn(runtime.executor(), store_into(refresh_contacts(parts()), &first));
  // Waits until the first answer is held, not just until the task is spawned. Otherwise Carl could
  // be added before the first request is read, or the second load could start ahead of the first,
  // and the test would prove nothing.
  ASSERT_TRUE(vy::testing::wait_until([&] { return gate->held() == 1; })) << "the first load was not asked";
  const std::string carl = account("carl", "Carl");
  service->with_world([&](fake::World& w) {
    w.people.contacts[ann].push_back({carl, "2024-05-02"});
    return 0;
  });
  // Runs to its end while the first load still hangs at the gate. It is the one started last, so
  // its two contacts are the ones to keep.
  const auto second = run(refresh_contacts(parts()));
  gate->open();
  // get() blocks until the first load has finished, so it has to come after the gate is opened. It
  // also makes sure the late answer has been dealt with before the list is looked at.
  const std::pair both{first_done.get(), second};
  // A load that was overtaken still reports success: its answer is dropped, but nothing failed.
  EXPECT_TRUE(both.first && both.second);
  EXPECT_EQ(boost::json::parse(contacts_json()).as_array().size(), 2u);
  // One event, with two items: the overtaken load neither stores its single contact nor announces
  // it.
  ASSERT_EQ(sink.of<events::Contacts>().size(), 1u);
  EXPECT_EQ(sink.of<events::Contacts>()[0].items.size(), 2u);
}

// A sign-out replaces the chat state while a load is on its way: the answer, the last
// account's, is not stored in the state that follows.
TEST_F(PeopleListsTest, ALoadAnsweredAfterTheStateWasReplacedStoresNothing) {
  service->with_world([&](fake::World& w) {
    w.people.contacts[ann].push_back({bob, "2024-05-01"});
    return 0;
  });
  // Same gate as in the test above, but no second load is started. Being overtaken by a later load
  // therefore cannot be what keeps this answer out.
  auto gate = std::make_shared<vy::testing::ReplyGate>();
  auto slow = answer("GET", "v1/me/contacts", 0);
  slow.status.reset();
  slow.gate = gate;
  service->faults().add(slow);
  std::promise<Result<void>> first;
  auto first_done = first.get_future();
  auto handle = spawn(runtime.executor(), store_into(refresh_contacts(parts()), &first));
  // The request must be on its way before the state is replaced, or the load would simply start on
  // the new state and store its answer there.
  ASSERT_TRUE(vy::testing::wait_until([&] { return gate->held() == 1; })) << "the load was not asked";
  // Replaces the whole state at once, contacts included, while the load still waits for its
  // answer.
  with_state([](ChatState& s) {
    s = ChatState{};
    return 0;
  });
  gate->open();
  // Success here means only that the load ended without an error, not that its list was stored.
  // Waiting for it also keeps the checks below from running too early.
  EXPECT_TRUE(first_done.get());
  EXPECT_FALSE(with_state([](ChatState& s) { return s.contacts.has_value(); }));
  EXPECT_TRUE(sink.of<events::Contacts>().empty());
}

TEST_F(PeopleListsTest, ContactsComeWithTheirSourceAndTimeAsSent) {
  const Uuid carl = *Uuid::parse(account("carl", "Carl"));
  // Bob is never added as a contact. Sharing a direct chat with Ann is enough for the service to
  // list him, with the source "chat".
  service->add_conversation({.kind = "dm", .created_by = ann, .member_ids = {bob}});
  ASSERT_EQ(code(run(change_contact(parts(), carl, true))), "ok");
  const auto list = boost::json::parse(contacts_json()).as_array();
  // One call added Carl and reloaded the list, which is how Bob shows up without a load of his
  // own. The items are checked in the order the service gives.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].at("user").at("username").as_string(), "carl");
  EXPECT_EQ(list[0].at("source").as_string(), "added");
  EXPECT_EQ(list[1].at("user").at("username").as_string(), "bob");
  EXPECT_EQ(list[1].at("source").as_string(), "chat");
  // Three keys and no more: the user, the source and the time.
  EXPECT_EQ(list[0].as_object().size(), 3u);
  ASSERT_EQ(code(run(change_contact(parts(), carl, false))), "ok");
  // Removing Carl leaves Bob, whose place in the list comes from the chat.
  EXPECT_EQ(boost::json::parse(contacts_json()).as_array().size(), 1u);
}

TEST_F(PeopleListsTest, SignedOutNothingIsSentAndARevokedTokenEndsTheSession) {
  // The refusal comes from the service while the client still thinks it is signed in, so this
  // first call does go out. It is the answer that ends the session.
  service->faults().add(answer("PUT", "v1/me/contacts/*", 401, "auth.session_revoked"));
  EXPECT_EQ(code(run(change_contact(parts(), bob_id, true))), "auth.session_revoked");
  EXPECT_FALSE(signed_in());
  // The refused PUT is on record, so it has to be cleared before checking that nothing more is
  // sent.
  service->clear_requests();
  // From here on the client's own state refuses the calls, with a code of its own and before any
  // request.
  EXPECT_EQ(code(run(block_person(parts(), bob_id))), "client.wrong_state");
  EXPECT_EQ(code(run(refresh_contacts(parts()))), "client.wrong_state");
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(PeopleListsTest, AcceptingClearsTheRequestAndDecliningForgetsTheChat) {
  const Uuid chat = request_chat(bob);
  hold_details(chat);
  ASSERT_EQ(code(run(accept_request(parts(), chat))), "ok");
  // The events are copied out here because the sink is cleared further down. The check for exactly
  // one event comes before events[0] is read.
  const auto events = sink.of<events::ConversationEvent>();
  ASSERT_EQ(sink.kinds(), std::vector<std::string>{"conversation"});
  const auto item = boost::json::parse(events[0].item.json).as_object();
  // A cleared request may be left out of the item or written as null; either counts as gone.
  EXPECT_TRUE(!item.contains("request") || item.at("request").is_null());
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.details.at(chat).request.has_value(); }));
  EXPECT_EQ(requests_to("/request/accept").size(), 1u);

  // Answered already: the service's code, the state untouched.
  sink.clear();
  // Only the local list carries this request, so the service refuses the answer. The chat must
  // then stay listed, since forgetting happens on success only.
  const Uuid again = request_chat(bob, false);
  EXPECT_EQ(code(run(decline_request(parts(), again))), "request.not_found");
  EXPECT_TRUE(listed(again));
  EXPECT_TRUE(sink.kinds().empty());

  const Uuid other = request_chat(bob);
  ASSERT_EQ(code(run(decline_request(parts(), other))), "ok");
  EXPECT_FALSE(listed(other));
  EXPECT_EQ(sink.kinds(), std::vector<std::string>{"conversation_removed"});
}

TEST_F(PeopleListsTest, AcceptingAChatOutsideTheListEmitsNothing) {
  const Uuid chat = request_chat(bob);
  hold_details(chat);
  // Leaves the details but takes the chat out of the list. Accepting must still clear the request
  // in the details, yet there is no list item to send out.
  with_state([&](ChatState& s) { return s.summaries.erase(chat); });
  ASSERT_EQ(code(run(accept_request(parts(), chat))), "ok");
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.details.at(chat).request.has_value(); }));
  EXPECT_TRUE(sink.kinds().empty());
}

TEST_F(PeopleListsTest, ABlockedPersonCanNoLongerWriteOrFindUs) {
  const std::string dm = service->add_conversation({.kind = "dm", .created_by = bob, .member_ids = {ann}});
  ASSERT_EQ(code(run(block_person(parts(), bob_id))), "ok");
  // Bob gets a token of his own, so the requests below reach the service as his while the
  // fixture's session stays Ann's.
  const std::string bob_token = service->open_session(bob);
  // Builds requests directly, past the people functions, as those would act for Ann. The body is
  // sent with posts only, and the query is added for the lookup path only; the result is "ok" or
  // the error code.
  const auto as_bob = [&](HttpMethod method, const std::string& path, boost::json::object body) {
    auto request = build_api_request(session.api, method, path, bob_token);
    if (method == HttpMethod::post) set_json_body(request, body);
    if (path == "v1/people/lookup") add_query(request, {{"q", "ann"}});
    auto sent = run(send_checked(std::move(request)));
    return sent ? std::string("ok") : client_error_code(sent.error());
  };
  const boost::json::object text{{"client_msg_id", "00000000-0000-4000-8000-000000000099"}, {"kind", "text"},
                                 {"body", "hello?"}};
  // The blocked person isn't told: the send is taken, and kept from the one who blocked.
  EXPECT_EQ(as_bob(HttpMethod::post, "v1/conversations/" + dm + "/messages", text), "ok");
  // The lambda returns true when the message is not hidden, so expecting false demands that Ann is
  // among those it is hidden for.
  EXPECT_FALSE(service->with_world([&](fake::World& w) {
    const auto& m = w.conversations.at(dm).messages.back();
    return !m.hidden_for.count(ann);
  })) << "the blocked person's message reaches the one who blocked them";
  // Opening a chat tells Bob more than writing in an existing one does: it is refused with
  // "user.blocked", while the lookup answers as if Ann did not exist.
  EXPECT_EQ(as_bob(HttpMethod::post, "v1/conversations", {{"kind", "dm"}, {"user_id", ann}}), "user.blocked");
  EXPECT_EQ(as_bob(HttpMethod::get, "v1/people/lookup", {}), "user.not_found");
  // Unblocked, the chat works again.
  ASSERT_EQ(code(run(unblock_person(parts(), bob_id))), "ok");
  EXPECT_EQ(as_bob(HttpMethod::post, "v1/conversations/" + dm + "/messages", text), "ok");
}

}  // namespace
}  // namespace murmelo::core::test
