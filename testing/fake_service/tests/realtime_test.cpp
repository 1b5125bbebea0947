/*
 * Checks the fake service's live connection from the client's side: which sessions hear which
 * event, in what order, and how a connection ends. A test signs people in, trades a token for a
 * ticket, opens a WebSocket with it, and then causes a change over HTTP, over another socket or on
 * the fake itself. What comes back is taken with read(), which shows each frame or close as it
 * arrives, or with next(), which waits for an event of one type. Sockets that should hear a change
 * are mostly opened before it, and tests of late or lost events turn that order round on purpose.
 */
#include "fixture.h"

namespace vy::testing::fake {
namespace {

using RealtimeTest = FakeServiceTest;

TEST_F(RealtimeTest, HelloOpensEverySession) {
  Person alice = person("alice");
  WsClient ws(fake.port(), fake.ca_bundle());
  // connect() answers 0 when the upgrade went through and the HTTP status when it was refused,
  // such as 401 for a spent ticket.
  ASSERT_EQ(ws.connect(ticket(alice.token)), 0u);
  WsRead first = ws.read();
  ASSERT_EQ(first.kind, WsRead::frame);
  auto frame = json::parse(first.text).as_object();
  EXPECT_EQ(frame["type"], "hello");
  // A reference into frame, so frame has to outlive it.
  auto& hello = frame["data"].as_object();
  EXPECT_EQ(hello["user_id"], json::string(alice.id));
  EXPECT_TRUE(looks_like_uuid(hello["session_id"].as_string()));
  EXPECT_EQ(hello["edit_window_seconds"], 900);
  // Alice is connected at this moment, yet the list is empty: it does not name the person it is
  // sent to.
  EXPECT_TRUE(hello["online_user_ids"].as_array().empty());
  EXPECT_EQ(fake->realtime_connections(alice.id), 1u);
}

TEST_F(RealtimeTest, TwoAccountsSeeEachOthersMessagesOnEverySession) {
  Person alice = person("alice");
  Person bob = person("bob");
  const std::string chat = group(alice, {bob.id});
  // A second sign-in gives the same account another token, so a1 and a2 are two separate sessions
  // of Alice.
  const std::string alice_second = sign_in("alice", alice.password);
  auto a1 = connect(alice.token);
  auto a2 = connect(alice_second);
  auto b1 = connect(bob.token);

  auto from_alice = send(alice, chat, "hello bob");
  // The sender's own sessions are in the loop too, a1 included, although its token sent the
  // message.
  for (auto* ws : {a1.get(), a2.get(), b1.get()}) {
    auto created = ws->next("message.created");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->at("id"), from_alice.at("id"));
    EXPECT_EQ(created->at("body"), "hello bob");
  }
  // The same sockets are read again, so a first message delivered twice would show up here as a
  // wrong id.
  auto from_bob = send(bob, chat, "hello alice");
  for (auto* ws : {a1.get(), a2.get(), b1.get()}) {
    auto created = ws->next("message.created");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->at("id"), from_bob.at("id"));
    EXPECT_EQ(created->at("sender_id"), json::string(bob.id));
  }
}

TEST_F(RealtimeTest, NothingSentRightAfterTheUpgradeIsLost) {
  Person alice = person("alice");
  Person bob = person("bob");
  const std::string chat = group(alice, {bob.id});
  // The moment after an upgrade is short, so it is tried five times, each on a fresh connection
  // with its own ticket.
  for (int round = 0; round < 5; ++round) {
    WsClient ws(fake.port(), fake.ca_bundle());
    ASSERT_EQ(ws.connect(ticket(bob.token)), 0u);
    // Posted straight on the fake, without a request in between, to land as close to the upgrade
    // as possible. The round number in the body tells this message from those of earlier rounds.
    fake->post_text(chat, alice.id, "right away " + std::to_string(round));
    WsRead first = ws.read();
    ASSERT_EQ(first.kind, WsRead::frame);
    EXPECT_EQ(json::parse(first.text).at("type"), "hello");  // hello always comes first
    auto created = ws.next("message.created");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->at("body"), json::string("right away " + std::to_string(round)));
  }
}

TEST_F(RealtimeTest, OutsidersHearNothing) {
  Person alice = person("alice");
  Person bob = person("bob");
  Person eve = person("eve");
  const std::string chat = group(alice, {bob.id});
  auto e = connect(eve.token);
  send(alice, chat, "secret");
  // Silence can only be checked for a limited time; Eve is connected before the message is sent,
  // so a leak would have a socket to arrive on.
  EXPECT_FALSE(e->next("message.created", std::chrono::milliseconds(300)));
}

TEST_F(RealtimeTest, TicketsAreGoodOnce) {
  Person alice = person("alice");
  const std::string t = ticket(alice.token);
  WsClient first(fake.port(), fake.ca_bundle());
  EXPECT_EQ(first.connect(t), 0u);
  // The first connection is still open here, so the ticket is spent by its use and not by the end
  // of that connection.
  WsClient second(fake.port(), fake.ca_bundle());
  EXPECT_EQ(second.connect(t), 401u);
  WsClient none(fake.port(), fake.ca_bundle());
  EXPECT_EQ(none.connect("made-up"), 401u);
}

// A deleted group is gone for every member: the event says it was removed and deleted,
// and a session that was not connected then hears it after the hello of its next one.
TEST_F(RealtimeTest, ADeletedGroupIsAnnouncedAsRemovedAndDeletedAlsoToSessionsAway) {
  Person alice = person("alice");
  Person bob = person("bob");
  const std::string chat = group(alice, {bob.id});
  // This session exists before the group is deleted but connects only afterwards, which makes it
  // the one that was away.
  const std::string bob_away = sign_in("bob", bob.password);
  auto a = connect(alice.token);
  auto b = connect(bob.token);
  EXPECT_EQ(http.call("DELETE", "v1/conversations/" + chat, "", alice.token).status, 204);
  auto back = connect(bob_away);
  for (auto* ws : {a.get(), b.get(), back.get()}) {
    auto updated = ws->next("conversation.updated");
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->at("conversation_id"), json::string(chat));
    EXPECT_EQ(updated->at("removed"), true);
    EXPECT_EQ(updated->at("deleted"), true);
  }
  EXPECT_EQ(http.get("v1/conversations/" + chat, bob.token).status, 404);
}

TEST_F(RealtimeTest, TypingPresenceReadsAndDraftsReachTheRightPeople) {
  Person alice = person("alice");
  Person bob = person("bob");
  const std::string chat = group(alice, {bob.id});
  // Bob connects first, because he can only hear Alice come online if he is already listening.
  auto b = connect(bob.token);
  auto a = connect(alice.token);
  auto online = b->next("presence");
  ASSERT_TRUE(online);
  EXPECT_EQ(online->at("user_id"), json::string(alice.id));
  EXPECT_EQ(online->at("online"), true);

  // Typing is reported over the socket itself, as a frame with type and data; the two raw strings
  // close around the chat id.
  a->send_text(R"({"type":"typing","data":{"action":"recording_voice","conversation_id":")" + chat + R"("}})");
  auto typing = b->next("typing");
  ASSERT_TRUE(typing);
  EXPECT_EQ(typing->at("user_id"), json::string(alice.id));
  EXPECT_EQ(typing->at("action"), "recording_voice");

  send(alice, chat, "x");
  ASSERT_TRUE(b->next("message.created"));
  EXPECT_EQ(http.post("v1/conversations/" + chat + "/read", json::object{{"seq", 1}}, bob.token).status, 204);
  auto read = a->next("conversation.read");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->at("user_id"), json::string(bob.id));
  EXPECT_EQ(read->at("seq"), 1);

  // A draft belongs to its author: Alice's socket hears it, even though the same session saved it,
  // and Bob's must stay quiet.
  http.call("PUT", "v1/conversations/" + chat + "/draft", R"({"text":"draft","reply_to_id":null})", alice.token);
  auto draft = a->next("draft.updated");
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->at("draft").at("text"), "draft");
  EXPECT_FALSE(b->next("draft.updated", std::chrono::milliseconds(200)));

  // Drops Alice's only connection, which is what turns her offline for Bob.
  a.reset();
  auto offline = b->next("presence");
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->at("online"), false);
  EXPECT_TRUE(offline->at("last_seen_at").is_string());
}

TEST_F(RealtimeTest, EndedSessionsCloseTheirConnectionsWith1008) {
  Person alice = person("alice");
  const std::string second = sign_in("alice", alice.password);
  auto by_logout = connect(alice.token);
  auto by_revoke = connect(second);

  http.call("POST", "v1/auth/logout", {}, alice.token);
  // Frames such as the hello may still be waiting ahead of the close, so they are read past. A
  // timeout ends the loop as well and then fails the check of the kind.
  WsRead r = by_logout->read();
  while (r.kind == WsRead::frame) r = by_logout->read();
  EXPECT_EQ(r.kind, WsRead::closed);
  EXPECT_EQ(r.close_code, 1008u);
  EXPECT_EQ(r.close_reason, "session_ended");

  // The logout ended Alice's first token, so listing and revoking sessions needs a new one.
  const std::string token = sign_in("alice", alice.password);
  auto sessions = http.get("v1/auth/sessions", token).json().at("items").as_array();
  for (auto& s : sessions) {
    // The current session is spared because its token carries the remaining requests; the session
    // behind by_revoke is among those deleted.
    if (!s.at("current").as_bool()) http.call("DELETE", "v1/auth/sessions/" + std::string(s.at("id").as_string()), {}, token);
  }
  r = by_revoke->read();
  while (r.kind == WsRead::frame) r = by_revoke->read();
  EXPECT_EQ(r.kind, WsRead::closed);
  EXPECT_EQ(r.close_code, 1008u);
  EXPECT_NE(r.close_reason, "session_ended");
}

TEST_F(RealtimeTest, PolicyChangesAreAnnouncedAndServed) {
  Person alice = person("alice");
  auto policy = http.get("v1/client/policy", alice.token).json().as_object();
  // The exact count makes a field added to or dropped from the policy fail here until the test is
  // changed with it.
  EXPECT_EQ(policy.size(), 12u);
  // Seven days: 7 * 86400 seconds.
  EXPECT_EQ(policy["max_offline_seconds"], 604800);
  auto a = connect(alice.token);
  Policy p;
  p.calls = "off";
  fake->set_policy(p);
  auto updated = a->next("policy.updated");
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->at("calls"), "off");
  EXPECT_EQ(http.get("v1/client/policy", alice.token).json().at("calls"), "off");
}

// A quiet connection is kept alive as a real service keeps it: a ping within half a
// minute (clients send none and give up one silent for 60 s), never a silent close.
TEST_F(RealtimeTest, AQuietConnectionGetsAPingWithinHalfAMinute) {
  Person alice = person("alice");
  auto ws = connect(alice.token);
  // Half a minute for the ping and 15 s of slack for a slow machine.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(45);
  while (ws->pings() == 0 && std::chrono::steady_clock::now() < until) {
    // Short reads let the loop look at the ping count and the deadline about twice a second.
    const auto r = ws->read(std::chrono::milliseconds(500));
    ASSERT_TRUE(r.kind == WsRead::timeout || r.kind == WsRead::frame) << "the quiet connection ended";
  }
  EXPECT_GT(ws->pings(), 0) << "no ping in 45 s";
}

}  // namespace
}  // namespace vy::testing::fake
