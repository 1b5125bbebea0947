// The realtime connection end to end against the fake service over TLS.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/error.hpp>

#include "client.h"
#include "realtime/connection.h"
#include "realtime_fixture.h"

namespace murmelo::core::test {
namespace {

using std::chrono::nanoseconds;

// In these cases the factor is 0.75 plus the nanoseconds modulo 500, divided by 1000: 300 gives
// 1.05, 900 leaves 400 and gives 1.15, and 499 gives 1.249. Whole seconds add nothing, also before
// the epoch, so -5s gives 0.75.
TEST(Backoff, FactorComesFromTheClocksNanoseconds) {
  using tp = std::chrono::system_clock::time_point;
  struct Case {
    tp now;
    double factor;
  } cases[] = {
      {tp(std::chrono::hours(12) + 300ns), 1.05},
      {tp(1s + 100ns), 0.85},
      {tp(1s + 900ns), 1.15},
      {tp(1s + 499ns), 1.249},
      {tp(-5s), 0.75},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(backoff_factor(c.now), c.factor);
  // The factor multiplies the base delay: 4 s times 1.05 is 4.2 s.
  EXPECT_EQ(backoff_delay(4s, tp(1s + 300ns)), nanoseconds(4'200'000'000));
}

// Code 1008 gives ServiceEnded; the other ends tried here give ReadClosed with a short reason.
// std::get throws on the wrong alternative, so each line checks the kind of outcome too.
TEST(ReadEnd, CloseFramesAndFailuresGiveTheirReasons) {
  namespace ws = boost::beast::websocket;
  EXPECT_EQ(std::get<ReadClosed>(read_end_outcome(ws::error::closed, std::nullopt, "")).reason, "closed");
  // The code becomes part of the reason, the peer's text "bye" does not.
  EXPECT_EQ(std::get<ReadClosed>(read_end_outcome(ws::error::closed, 1000, "bye")).reason, "closed 1000");
  EXPECT_EQ(std::get<ReadClosed>(read_end_outcome(ws::error::closed, 4001, "")).reason, "closed 4001");
  EXPECT_EQ(std::get<ReadClosed>(read_end_outcome(ws::error::bad_masked_frame, std::nullopt, "")).reason,
            "read failed");
  EXPECT_EQ(std::get<ReadClosed>(read_end_outcome(boost::asio::error::connection_reset, std::nullopt, "")).reason,
            "read failed");
  // Only a text that says the session was revoked erases; anything else keeps the key.
  for (auto [text, revoked] : {std::pair{"session_revoked", true}, {"session_ended", false}, {"", false},
                               {"SESSION_REVOKED", false}, {"session_revoked ", false}}) {
    // Every 1008 close has to be a ServiceEnded, even with an empty text. `revoked` needs an exact
    // match: another case or one trailing space makes it false.
    EXPECT_EQ(std::get<ServiceEnded>(read_end_outcome(ws::error::closed, 1008, text)).revoked, revoked) << text;
  }
}

TEST(TypingFrame, KeysInOrderAndTheIdInLowerCase) {
  // Given in upper case on purpose, as the expected text below has the id in lower case.
  auto id = *Uuid::parse("0A1B2C3D-0000-4000-8000-00000000000F");
  EXPECT_EQ(typing_frame_text(id, events::TypingAction::recording_voice),
            R"({"data":{"action":"recording_voice","conversation_id":"0a1b2c3d-0000-4000-8000-00000000000f"},)"
            R"("type":"typing"})");
  // `other` has no word of its own on the wire and goes out as "typing".
  EXPECT_EQ(typing_frame_text(id, events::TypingAction::other).find(R"("action":"typing")") != std::string::npos,
            true);
}

using RealtimeConnectionTest = RealtimeFixture;

TEST_F(RealtimeConnectionTest, AnHttpAddressGetsNoConnectionInClear) {
  auto tls = make_realtime_tls();
  ASSERT_TRUE(tls);
  Url url = *parse_server_address(service.api_url());
  // Changes only the scheme, so the address would otherwise lead to the running service and the
  // refusal can come from nothing else.
  url.set_scheme("ws");
  auto opened = run(RealtimeConnection::open(runtime.executor(), url, *tls));
  ASSERT_FALSE(opened);
  EXPECT_EQ(client_error_code(opened.error()), "client.config");
  // The service saw no realtime connection, so the address was turned down without one being made.
  EXPECT_EQ(service->realtime_connections(), 0u);
}

// The refusal comes back from open itself, with the service's own code, and not as a close on a
// connection that is already up.
TEST_F(RealtimeConnectionTest, AnUnknownTicketIsRefusedAtTheUpgrade) {
  auto tls = make_realtime_tls();
  ASSERT_TRUE(tls);
  auto opened = run(RealtimeConnection::open(runtime.executor(),
                                             realtime_url(*parse_server_address(service.api_url()), "no-such-ticket"),
                                             *tls));
  ASSERT_FALSE(opened);
  EXPECT_EQ(client_error_code(opened.error()), "realtime.ticket_invalid");
}

TEST_F(RealtimeConnectionTest, AConnectThatHangsIsCutOffAtTheDeadline) {
  // Takes the TCP connection and never answers the TLS handshake.
  boost::asio::io_context io;
  // Port 0 lets the system choose a free port; the address below reads it back from
  // local_endpoint.
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  // Declared outside the thread so that the accepted socket stays open during the whole attempt.
  // If it closed, the client would see a broken connection and not a timeout.
  boost::asio::ip::tcp::socket held(io);
  std::thread accept([&] {
    boost::system::error_code ec;
    acceptor.accept(held, ec);
  });
  auto tls = make_realtime_tls();
  ASSERT_TRUE(tls);
  Url url = *parse_server_address("https://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/");
  auto started = std::chrono::steady_clock::now();
  // The deadline is shortened to 300 ms; the 10 s checked below is a loose upper bound for slow
  // machines.
  auto opened = run(RealtimeConnection::open(runtime.executor(), realtime_url(url, "t"), *tls, 300ms));
  ASSERT_FALSE(opened);
  EXPECT_EQ(client_error_code(opened.error()), "network.timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // The client's connect has let accept return, and the thread has to end before the socket and
  // acceptor it uses are destroyed.
  accept.join();
}

// The chat is made before the start, so it must come from the list that is loaded on connecting,
// while the message posted later must come as a realtime event.
TEST_F(RealtimeConnectionTest, ConnectsAndReceivesAnotherAccountsMessage) {
  auto chat = chat_of({ann, bob}, bob);
  sign_in(ann, "ann");
  start();
  ASSERT_TRUE(online_count_reaches(1));
  EXPECT_EQ(with_state([](ChatState& s) { return s.own_user_id; }), ann_id);
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.summaries.contains(*Uuid::parse(chat)); }));
  EXPECT_TRUE(core->realtime.connected.load());

  service->post_text(chat, bob, "hello ann");
  ASSERT_TRUE(eventually([&] { return !sink->of<events::NewMessage>().empty(); }));
  auto last = with_state([&](ChatState& s) { return s.summaries.at(*Uuid::parse(chat)).last_message; });
  ASSERT_TRUE(last);
  EXPECT_EQ(last->body, "hello ann");

  // No recorded wait means that the first attempt succeeded without any backoff.
  EXPECT_EQ(recorded_waits().size(), 0u);
}

TEST_F(RealtimeConnectionTest, AnOpenChatWhoseLoadsFailDoesNotKeepTheConnectionOffline) {
  auto chat = chat_of({ann, bob}, bob);
  // The fault is good for 10 answers, yet only one request is expected below: a failed load of the
  // open chat is not repeated and does not fail the session.
  service->faults().add(fault("GET", "v1/conversations/*/messages", 500, "server.internal", 10));
  sign_in(ann, "ann");
  with_state([&](ChatState& s) {
    s.open_conversation = *Uuid::parse(chat);
    return 0;
  });
  start();
  ASSERT_TRUE(online_count_reaches(1));
  EXPECT_EQ(requests_to("v1/conversations/" + chat + "/messages"), 1u);
  EXPECT_TRUE(recorded_waits().empty());
}

TEST_F(RealtimeConnectionTest, ARestoredAccountWhoseSessionWasRevokedSignsOutBeforeAnyTicket) {
  service->faults().add(fault("GET", "v1/me", 401, "auth.session_revoked"));
  sign_in(ann, "ann");
  run([&]() -> Task<void> {
    auto guard = co_await lock_session(client->session);
    // Marks the account as restored but not yet confirmed by the service, so v1/me is asked before
    // a ticket. The 401 set above then ends the session at that step.
    guard->unconfirmed = true;
  }());
  start();
  ASSERT_TRUE(eventually([&] {
    return run([&]() -> Task<bool> { co_return (co_await current_auth_state(client->session)).kind ==
                                                AuthKind::signed_out; }());
  }));
  // Leaves time for a late ticket request to appear; without the pause, the zero below could
  // simply be too early.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(requests_to("v1/realtime/ticket"), 0u);
  EXPECT_EQ(connection_events(ConnectionState::online), 0u);
}

// Going offline by the switch closes the connection at the service as well. Turning it on connects
// again directly: no backoff wait is recorded, unlike after a dropped connection.
TEST_F(RealtimeConnectionTest, TheSwitchTurnedOffEndsTheSessionUntilItIsOnAgain) {
  sign_in(ann, "ann");
  start();
  ASSERT_TRUE(online_count_reaches(1));
  core->realtime.realtime_switch.send(false);
  ASSERT_TRUE(eventually([&] { return connection_events(ConnectionState::offline) == 1; }));
  EXPECT_FALSE(core->realtime.connected.load());
  EXPECT_TRUE(eventually([&] { return service->realtime_connections(ann) == 0; }));
  core->realtime.realtime_switch.send(true);
  ASSERT_TRUE(online_count_reaches(2));
  EXPECT_TRUE(recorded_waits().empty());
}

TEST_F(RealtimeConnectionTest, AChatListEntryThatDoesNotReadIsSkipped) {
  ConversationSummary good;
  good.id = id_of(0xc0, 9);
  good.kind = ConversationKind::group;
  good.title = "Readable";
  auto f = fault("GET", "v1/conversations", 200, "");
  // Without a status, the fault carries only its raw body.
  f.status.reset();
  // The first entry has a number as its id and cannot be read; the second is complete. One bad
  // entry must cost neither the rest of the list nor the connection.
  f.raw_body = R"({"items":[{"id":5,"kind":"group"},)" + json::write_text(good) + "]}";
  service->faults().add(f);
  sign_in(ann, "ann");
  start();
  ASSERT_TRUE(online_count_reaches(1));
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.summaries.size() == 1 && s.summaries.contains(good.id); }));
}

TEST_F(RealtimeConnectionTest, ATypingNoticeGoesOutOnTheConnection) {
  auto chat = chat_of({ann, bob}, bob);
  // Bob listens with a bare WebSocket client.
  fake::HttpClient http(service.api_url(), service.ca_bundle());
  const std::string bob_token = service->open_session(bob);
  auto ticket = http.post("v1/realtime/ticket", boost::json::object{}, bob_token).json().at("ticket").as_string();
  fake::WsClient bob_ws(service.port(), service.ca_bundle());
  ASSERT_EQ(bob_ws.connect(std::string(ticket)), 0u);
  // Waits for the hello so that bob is fully connected before ann sends, otherwise her notice
  // could go out before he listens.
  ASSERT_TRUE(bob_ws.next("hello"));

  sign_in(ann, "ann");
  start();
  ASSERT_TRUE(online_count_reaches(1));
  send_typing_frame(core->realtime, *Uuid::parse(chat), events::TypingAction::recording_voice);
  auto typing = bob_ws.next("typing");
  ASSERT_TRUE(typing);
  EXPECT_EQ(typing->at("user_id").as_string(), ann);
  EXPECT_EQ(typing->at("action").as_string(), "recording_voice");
  // Without a connected session a notice is dropped, not queued for later.
  sign_out();
  // The sign-out takes effect a little later, and a notice sent before that could still leave on
  // the old connection.
  ASSERT_TRUE(eventually([&] { return !core->realtime.connected.load(); }));
  send_typing_frame(core->realtime, *Uuid::parse(chat), events::TypingAction::typing);
  EXPECT_FALSE(bob_ws.next("typing", 300ms));
}

TEST_F(RealtimeConnectionTest, ADroppedConnectionComesBackAfterTheInitialBackoff) {
  sign_in(ann, "ann");
  start();
  ASSERT_TRUE(online_count_reaches(1));
  service->drop_realtime(ann);
  ASSERT_TRUE(online_count_reaches(2));
  EXPECT_EQ(connection_events(ConnectionState::offline), 1u);
  // One wait of 1.05 s: the initial delay of 1 s times the factor 1.05.
  EXPECT_EQ(recorded_waits(), std::vector<nanoseconds>{nanoseconds(1'050'000'000)});
}

// The stalled connection is not closed by the service, so only the client's own idle limit can end
// it. After that the path is the same as for a drop, with one initial backoff.
TEST_F(RealtimeConnectionTest, AStalledConnectionIsGivenUpAtTheIdleLimit) {
  sign_in(ann, "ann");
  start();
  ASSERT_TRUE(online_count_reaches(1));
  service->stall_realtime(ann);
  ASSERT_TRUE(online_count_reaches(2));
  EXPECT_EQ(recorded_waits(), std::vector<nanoseconds>{nanoseconds(1'050'000'000)});
  // Pings keep a healthy connection past the limit.
  std::this_thread::sleep_for(3s);
  // Still two: the second connection was not given up during the pause.
  EXPECT_EQ(connection_events(ConnectionState::online), 2u);
}

// The base delays are 1, 2, 4, 8, 16, 30 and 30 s, each times 1.05. The ceiling of 30 s applies
// before the factor, which is why the last waits are 31.5 s. Seven refused tickets and the one
// that works make eight requests.
TEST_F(RealtimeConnectionTest, FailedSessionsDoubleTheBackoffUpToItsCeiling) {
  service->faults().add(fault("POST", "v1/realtime/ticket", 503, "server.unavailable", 7));
  sign_in(ann, "ann");
  start();
  ASSERT_TRUE(online_count_reaches(1));
  std::vector<nanoseconds> expected;
  // Rounded and not truncated, since a product such as 2.1 * 1e9 may fall just below the whole
  // nanosecond.
  for (double s : {1.05, 2.1, 4.2, 8.4, 16.8, 31.5, 31.5}) expected.push_back(nanoseconds(std::llround(s * 1e9)));
  EXPECT_EQ(recorded_waits(), expected);
  EXPECT_EQ(requests_to("v1/realtime/ticket"), 8u);
}

TEST_F(RealtimeConnectionTest, ANudgeEndsTheWaitAndResetsTheBackoff) {
  service->faults().add(fault("POST", "v1/realtime/ticket", 503, "server.unavailable", 2));
  // Waits no longer end by themselves, so only a nudge can move the connection on.
  hold_waits = true;
  sign_in(ann, "ann");
  start();
  ASSERT_TRUE(eventually([&] { return recorded_waits().size() == 1; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(requests_to("v1/realtime/ticket"), 1u);  // still waiting
  core->nudge_if_offline();
  ASSERT_TRUE(eventually([&] { return recorded_waits().size() == 2; }));
  // Released before the second nudge; the two faults are used up by then, so the next attempt gets
  // its ticket.
  hold_waits = false;
  core->nudge_if_offline();
  ASSERT_TRUE(online_count_reaches(1));
  // Both waits began at the initial backoff: the nudge reset it.
  EXPECT_EQ(recorded_waits(), (std::vector<nanoseconds>{nanoseconds(1'050'000'000), nanoseconds(1'050'000'000)}));
}

// In the WebSocket protocol only the client masks its frames, so a masked one from the service is
// a protocol error: the connection is replaced and the frame's content must not be applied.
TEST_F(RealtimeConnectionTest, AMaskedFrameFromTheServiceEndsTheConnection) {
  auto chat = chat_of({ann, bob}, bob);
  sign_in(ann, "ann");
  start();
  ASSERT_TRUE(online_count_reaches(1));
  service->send_masked_frame(ann, fake::typing_frame(chat, bob, "typing"));
  ASSERT_TRUE(online_count_reaches(2));
  EXPECT_TRUE(sink->of<events::Typing>().empty());
  // The unmasked frame is taken as usual.
  service->send_raw_frame(ann, fake::typing_frame(chat, bob, "typing"));
  EXPECT_TRUE(eventually([&] { return sink->of<events::Typing>().size() == 1; }));
}

TEST_F(RealtimeConnectionTest, AHelloForAnotherAccountEndsTheSession) {
  service->set_hello_user(bob);
  sign_in(ann, "ann");
  start();
  // A second wait shows that the wrong hello was met again on a new attempt and failed that one
  // too.
  ASSERT_TRUE(eventually([&] { return recorded_waits().size() >= 2; }));
  EXPECT_EQ(connection_events(ConnectionState::online), 0u);
  EXPECT_EQ(with_state([](ChatState& s) { return s.own_user_id; }), ann_id);
  // Either no online list was sent or the last one is empty, so nobody is shown as online from a
  // session that was not ann's.
  EXPECT_TRUE(sink->of<events::Online>().empty() ||
              sink->of<events::Online>().back().user_ids.empty());
  service->set_hello_user(std::nullopt);
  EXPECT_TRUE(online_count_reaches(1));
}

// The text is not session_revoked, so by the rule checked in ReadEnd the outcome has `revoked`
// false. The client signs out, and no offline event is sent, because this is the end of the
// session and not a lost connection.
TEST_F(RealtimeConnectionTest, ACloseWithSessionEndedSignsOutAndKeepsTheKey) {
  sign_in(ann, "ann");
  start();
  ASSERT_TRUE(online_count_reaches(1));
  service->close_realtime(ann, 1008, "session_ended");
  ASSERT_TRUE(eventually([&] {
    return run([&]() -> Task<bool> { co_return !(co_await current_token(client->session)).has_value(); }());
  }));
  EXPECT_EQ(connection_events(ConnectionState::offline), 0u);
}

TEST_F(RealtimeConnectionTest, AnotherAccountStartsFromNothing) {
  auto carl = account("carl", "Carl");
  // Bob is not in this chat, while he and ann share the next one, so the first must vanish on the
  // change of account and the second must be loaded again for him.
  auto ann_only = chat_of({ann, carl}, ann);
  auto shared = chat_of({ann, bob}, ann);
  sign_in(ann, "ann");
  start();
  ASSERT_TRUE(online_count_reaches(1));
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.summaries.contains(*Uuid::parse(ann_only)); }));

  sign_out();
  // Waits for the old account's state to be emptied before bob signs in, so that what is found
  // later can only have come from his own session.
  ASSERT_TRUE(eventually([&] {
    return with_state([](ChatState& s) { return s.summaries.empty() && !s.own_user_id; });
  }));
  EXPECT_FALSE(core->realtime.connected.load());
  EXPECT_TRUE(sink->of<events::Online>().back().user_ids.empty());

  // Drops ann's events, so the online count starts again and 1 below means bob's connection.
  sink->clear();
  sign_in(bob, "bob");
  ASSERT_TRUE(online_count_reaches(1));
  EXPECT_EQ(with_state([](ChatState& s) { return s.own_user_id; }), bob_id);
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.summaries.contains(*Uuid::parse(ann_only)); }));
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.summaries.contains(*Uuid::parse(shared)); }));

  // Events of the first account's chats do not reach the second one.
  service->post_text(ann_only, carl, "for ann only");
  // Posted after the message bob must not see; its arrival shows that delivery works, and the
  // pause below gives a stray event time to turn up.
  service->post_text(shared, ann, "for bob too");
  ASSERT_TRUE(eventually([&] { return sink->of<events::NewMessage>().size() == 1; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(sink->of<events::NewMessage>().size(), 1u);
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.summaries.contains(*Uuid::parse(ann_only)); }));
}

}  // namespace
}  // namespace murmelo::core::test
