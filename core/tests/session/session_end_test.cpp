// Sign-out, refused tokens and the account refresh against the fake service.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/timer.h"
#include "fixture.h"
#include "support/wait.h"
#include "tls/tls_server.h"

namespace murmelo::core {
namespace {
using namespace std::chrono_literals;
using test::uid;

class SignOut : public test::SessionFixture {
 protected:
  Result<AuthState> sign_out_now(bool erase) { return runtime.block_on(sign_out(core, erase)); }
  // Asks the service itself, and so adds a GET v1/me to the requests it has recorded.
  bool token_still_works(const std::string& t) {
    return runtime.block_on(fetch_me(core.api, t)).has_value();
  }
};

TEST_F(SignOut, WithoutEraseTellsTheServiceAndKeepsNoToken) {
  const Uuid user = sign_in();
  remember_user_device(core.device.path, user, uid(0xd1));
  touch(folder(user) / "e2e.db");
  // Subscribing after the sign-in means a reported change can only come from the sign-out.
  auto rx = core.auth_channel.subscribe();
  auto r = sign_out_now(false);
  ASSERT_TRUE(r);
  EXPECT_EQ(write_auth_state_json(*r), R"({"kind":"signed_out","reason":null})");
  EXPECT_TRUE(rx.has_changed());
  EXPECT_EQ(rx.borrow(), *r);
  // Has to come before token_still_works, whose own request would otherwise show up in this list.
  EXPECT_EQ(paths_seen(), std::vector<std::string>{"POST v1/auth/logout"});
  EXPECT_FALSE(token_still_works(token));
  EXPECT_TRUE(stored()->t.empty());
  EXPECT_EQ(stored()->p.size(), 1u);  // the history key is kept for the next sign-in
  EXPECT_EQ(core.checked_at.load(), 0u);
}

// Taking the device out needs a token that still works, and logging out ends it, so the DELETE
// must go before the POST. With no account left to keep, the whole credential entry is deleted
// instead of being rewritten.
TEST_F(SignOut, EraseTakesTheDeviceOutFirstAndDeletesLocalData) {
  const Uuid user = sign_in();
  remember_user_device(core.device.path, user, uid(0xd1));
  touch(folder(user) / "e2e.db");
  ASSERT_TRUE(sign_out_now(true));
  EXPECT_EQ(paths_seen(), (std::vector<std::string>{"DELETE v1/e2e/devices/" + uid(0xd1).to_string(),
                                                    "POST v1/auth/logout"}));
  EXPECT_FALSE(std::filesystem::exists(folder(user) / "e2e.db"));
  EXPECT_FALSE(stored());
  EXPECT_FALSE(parse_device_file(core.device.path).by_user.contains(user));
}

// device.json has no id for this account, so there is no device to name in a DELETE request and
// only the logout is sent.
TEST_F(SignOut, EraseWithoutADeviceEntryOnlyLogsOut) {
  sign_in();
  ASSERT_TRUE(sign_out_now(true));
  EXPECT_EQ(paths_seen(), std::vector<std::string>{"POST v1/auth/logout"});
}

// Neither the device removal nor the logout can reach the service, yet the result is a success and
// the token is gone: signing out locally doesn't depend on an answer.
TEST_F(SignOut, OfflineStillSignsOut) {
  const Uuid user = sign_in();
  remember_user_device(core.device.path, user, uid(0xd1));
  fake.stop();
  auto r = sign_out_now(true);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, AuthState::signed_out());
  EXPECT_FALSE(core.session.token);
}

// Three sign-outs without a token. The first drops a sign-in that waits for its code, the second
// turns "session ended" into a plain signed-out state, which counts as a change, and the third
// finds that state already there and publishes nothing.
TEST_F(SignOut, WithoutATokenSendsNothing) {
  core.session.state = AuthState::needs_code();
  core.session.pending_sign_in = PendingSignIn{SecretText(std::string("mfa")), SecretText(std::string("x")), {}};
  ASSERT_TRUE(sign_out_now(false));
  EXPECT_FALSE(core.session.pending_sign_in);
  EXPECT_EQ(core.auth_channel.borrow(), AuthState::signed_out());

  core.session.state = AuthState::signed_out(SignOutReason::session_ended);
  // Assigning the state directly doesn't reach the channel, so it is published by hand to give the
  // next sign-out something to differ from.
  publish_auth_state(core.session, core.auth_channel);
  auto rx = core.auth_channel.subscribe();
  ASSERT_TRUE(sign_out_now(false));
  EXPECT_TRUE(rx.has_changed());
  // A new subscriber counts only what is published from here on, which keeps the change already
  // seen by `rx` out of the last check.
  auto again = core.auth_channel.subscribe();
  ASSERT_TRUE(sign_out_now(false));
  EXPECT_FALSE(again.has_changed());
  EXPECT_TRUE(paths_seen().empty());
}

// Writes and removals both fail, so it doesn't matter whether ending the session rewrites the
// entry or deletes it. The error reaches the caller, but subscribers already see the signed-out
// state.
TEST_F(SignOut, StoreFailureIsReturnedAfterSigningOut) {
  sign_in();
  store->fail_writes("locked");
  store->fail_removes("locked");
  auto r = sign_out_now(false);
  ASSERT_FALSE(r);
  EXPECT_EQ(client_error_code(r.error()), "client.storage");
  EXPECT_EQ(core.auth_channel.borrow(), AuthState::signed_out());
}

using RefusedToken = test::SessionFixture;

// A 401 with this code is read as a session ended from another device. It leaves checked_at at 0,
// unlike the refusals further down that keep the session.
TEST_F(RefusedToken, SessionGoneEndsTheSession) {
  sign_in();
  fake->faults().add(test::fault("GET", "v1/me", 401, "auth.session_revoked"));
  auto rx = core.auth_channel.subscribe();
  runtime.block_on(refresh_me(core));
  EXPECT_EQ(rx.borrow(), AuthState::signed_out_by_another_device(SignOutReason::session_ended));
  EXPECT_FALSE(core.session.token);
  EXPECT_EQ(core.checked_at.load(), 0u);
}

TEST_F(RefusedToken, LateRefusalOfAnOldTokenLeavesTheNewSession) {
  const Uuid user = sign_in();
  // The refusal is held back until the new sign-in, however slow the machine.
  auto gate = std::make_shared<vy::testing::ReplyGate>();
  auto refusal = test::fault("GET", "v1/me", 401, "auth.unauthenticated");
  refusal.gate = gate;
  fake->faults().add(refusal);
  auto refresh = runtime.spawn(refresh_me(core));
  // Once the gate holds a reply, the request has left with the old token. Changing the token any
  // earlier could let the refresh pick up the new one, and the refusal would then rightly end the
  // session.
  ASSERT_TRUE(vy::testing::wait_until([&] { return gate->held() == 1; })) << "the account was not asked";
  // A new sign-in happens while the old request is on its way.
  runtime.block_on([&]() -> Task<void> {
    // The refresh is still running on the runtime, so the session is changed under its lock.
    auto guard = co_await lock_session(core);
    guard->token = SecretText(std::string("new-token"));
  }());
  gate->open();
  auto rx = core.auth_channel.subscribe();
  runtime.block_on(refresh.wait());
  EXPECT_FALSE(rx.has_changed());
  // The refusal belongs to the token the request was sent with, and the session now holds another,
  // so token, state and account stay as they are.
  EXPECT_EQ(core.session.token->view(), "new-token");
  EXPECT_EQ(core.session.state.kind, AuthKind::signed_in);
  EXPECT_EQ(core.session.account->user, user);
}

// Both answers carry the same token. The first ends the session, so the second no longer finds
// that token in it and changes nothing. This code gives the plain "session ended" state, without
// the mark for another device.
TEST_F(RefusedToken, TwoRefusalsEndTheSessionOnce) {
  sign_in();
  const ClientError gone = ClientError::server("auth.unauthenticated", std::nullopt, 401);
  auto rx = core.auth_channel.subscribe();
  runtime.block_on([&]() -> Task<void> {
    co_await after_session_answer(core, token, &gone);
    co_await after_session_answer(core, token, &gone);
  }());
  EXPECT_TRUE(rx.has_changed());
  EXPECT_EQ(rx.borrow_and_update(), AuthState::signed_out(SignOutReason::session_ended));
}

// An engine that a command holds until the test lets it go.
struct HeldEngine final : E2eEngine {
  // The timer never expires in practice, so a waiting drain goes on only when a test cancels it.
  explicit HeldEngine(Executor ex) : released(ex, std::chrono::steady_clock::time_point::max()) {}
  boost::asio::steady_timer released;
  // The counters are atomic because runtime threads change them while the test thread polls them.
  std::atomic<int> drains{0};
  std::atomic<int> holds{0};
  void stop_for(const Uuid&) override {}
  std::function<void()> hold_closed(const UserIdBytes&) override {
    ++holds;
    return [this] { --holds; };
  }
  Task<std::function<void()>> drain_and_hold() override {
    ++drains;
    boost::system::error_code ec;
    // Cancelling ends the wait with an error; redirect_error stores it in `ec` instead of
    // throwing, so the coroutine carries on and takes its hold.
    co_await released.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    ++holds;
    // Uses the engine through `this`, so the engine must outlive the returned function. The hold
    // is given back before let_go goes up, so whoever sees let_go at 1 knows that the hold is
    // over.
    co_return [this] {
      --holds;
      ++let_go;
    };
  }
  std::atomic<int> let_go{0};  // drains whose hold ended
};

// A revoked session ends at once, whatever holds the engine; its files go only once the
// engine is let go, and not under the session lock.
TEST_F(RefusedToken, ARevokedSessionEndsAtOnceAndItsFilesGoOnceTheEngineIsReleased) {
  auto engine = std::make_shared<HeldEngine>(runtime.executor());
  core.e2e_engine = engine;
  const Uuid user = sign_in();
  touch(folder(user) / "e2e.db");
  touch(folder(user) / "e2e-files" / "kept");
  const ClientError revoked = ClientError::server("auth.session_revoked", std::nullopt, 401);
  auto rx = core.auth_channel.subscribe();
  // This returns while the engine is still in use. Were the files removed as part of this call, it
  // would wait for a timer that is cancelled only further down, and the test would hang.
  runtime.block_on(after_session_answer(core, token, &revoked));
  EXPECT_EQ(rx.borrow(), AuthState::signed_out_by_another_device(SignOutReason::session_ended));
  EXPECT_FALSE(core.session.token);
  // The session lock is free while the files wait for the engine.
  EXPECT_TRUE(runtime.block_on([&]() -> Task<bool> { co_return !(co_await lock_session(core))->token; }()));
  // One drain means that the removal has started and is waiting for the engine, so finding e2e.db
  // still there is a real result and not just an early look.
  ASSERT_TRUE(vy::testing::wait_until([&] { return engine->drains.load() == 1; }));
  EXPECT_TRUE(std::filesystem::exists(folder(user) / "e2e.db")) << "the files went while the engine was in use";

  // The handler holds the engine by shared pointer, so the engine stays alive until the cancel has
  // run.
  boost::asio::post(engine->released.get_executor(), [engine] { engine->released.cancel(); });
  EXPECT_TRUE(vy::testing::wait_until([&] { return !std::filesystem::exists(folder(user) / "e2e.db"); }));
  EXPECT_FALSE(std::filesystem::exists(folder(user) / "e2e-files"));
  // The hold is given back only after the files are gone, on another thread, so the count is
  // polled too.
  EXPECT_TRUE(vy::testing::wait_until([&] { return engine->holds.load() == 0; }));
}

// An account signed in again while its ended session's files wait for the engine keeps
// them: the removal looks at the session once the engine is let go.
TEST_F(RefusedToken, AnAccountSignedInAgainBeforeTheEngineIsReleasedKeepsItsFiles) {
  auto engine = std::make_shared<HeldEngine>(runtime.executor());
  core.e2e_engine = engine;
  const Uuid user = sign_in();
  touch(folder(user) / "e2e.db");
  const ClientError revoked = ClientError::server("auth.session_revoked", std::nullopt, 401);
  runtime.block_on(after_session_answer(core, token, &revoked));
  ASSERT_TRUE(vy::testing::wait_until([&] { return engine->drains.load() == 1; }));
  const std::string again = fake->open_session(user.to_string());
  runtime.block_on([&]() -> Task<void> {
    // Token, account and state change under one lock, so the removal can't see a half-finished
    // sign-in when it looks at the session.
    auto session = co_await lock_session(core);
    session->token = SecretText(again);
    session->account = SessionAccount{user, test::key(0x42)};
    session->state = AuthState::signed_in(test::me_of(user));
  }());
  boost::asio::post(engine->released.get_executor(), [engine] { engine->released.cancel(); });
  // Waits until the removal has given its hold back. Checking the files any sooner could succeed
  // only because the removal had not got that far.
  ASSERT_TRUE(vy::testing::wait_until([&] { return engine->let_go.load() == 1; }));
  EXPECT_TRUE(std::filesystem::exists(folder(user) / "e2e.db")) << "the files of the account signed in again went";
}

// An answer that resembles a refusal but must not end the session: the status and the code are
// each varied.
struct OtherAnswer {
  const char* name;
  unsigned status;
  const char* code;
};
class RefusedTokenOther : public test::SessionFixture, public ::testing::WithParamInterface<OtherAnswer> {};

// Ending a session takes both the 401 status and a matching code. A 403 with
// "auth.session_revoked" fails on the status, a 401 with "auth.mfa_token_invalid" on the code. The
// service did answer, though, so checked_at is set while the call itself returns the error.
TEST_P(RefusedTokenOther, SetsCheckedAtAndKeepsTheSession) {
  sign_in();
  fake->faults().add(test::fault("GET", "v1/me", GetParam().status, GetParam().code));
  auto r = runtime.block_on(with_session_token(core, [&](std::string_view t) { return fetch_me(core.api, t); }));
  ASSERT_FALSE(r);
  EXPECT_GT(core.checked_at.load(), 0u);
  EXPECT_EQ(core.session.state.kind, AuthKind::signed_in);
}
INSTANTIATE_TEST_SUITE_P(Cases, RefusedTokenOther,
                         ::testing::Values(OtherAnswer{"Forbidden", 403, "auth.session_revoked"},
                                           OtherAnswer{"MfaInvalid", 401, "auth.mfa_token_invalid"}),
                         [](const auto& p) { return std::string(p.param.name); });

// The session does hold a token here, but its state is must_change_password, and that is enough
// for with_session_token to refuse with client.wrong_state. refresh_me likewise returns without a
// request.
TEST_F(RefusedToken, WithoutATokenNothingIsSent) {
  core.session.token = SecretText(std::string("tok"));
  core.session.state = AuthState::must_change_password(test::me_of(uid(1)), false);
  auto r = runtime.block_on(with_session_token(core, [&](std::string_view t) { return fetch_me(core.api, t); }));
  ASSERT_FALSE(r);
  EXPECT_EQ(client_error_code(r.error()), "client.wrong_state");
  runtime.block_on(refresh_me(core));
  EXPECT_TRUE(paths_seen().empty());
}

using RefreshMe = test::SessionFixture;

TEST_F(RefreshMe, PublishesOnlyAChangedAccount) {
  const Uuid user = sign_in();
  // The first refresh brings the service's copy; then nothing changes.
  runtime.block_on(refresh_me(core));
  EXPECT_GT(core.checked_at.load(), 0u);
  // Joins only after the first refresh, because that one does bring a change: set_signed_in uses
  // the display name "Ann", while the account on the service has "ann".
  auto rx = core.auth_channel.subscribe();
  runtime.block_on(refresh_me(core));
  EXPECT_FALSE(rx.has_changed());
  // Renames the account on the service only, so the next refresh is the first to bring a different
  // name.
  fake->with_world([&](auto& w) { w.accounts.at(user.to_string()).display_name = "Ann Renamed"; });
  runtime.block_on(refresh_me(core));
  EXPECT_TRUE(rx.has_changed());
  EXPECT_EQ(rx.borrow_and_update().me->display_name, "Ann Renamed");
}

// The account read for one session never lands in the next one: here the user signs
// out and another signs in while the slow read is on its way.
TEST_F(RefreshMe, AnAnswerForAnEndedSessionIsDropped) {
  sign_in("ann");
  vy::testing::fake::HttpFault slow;
  slow.method = "GET";
  slow.path = "v1/me";
  // Its answer waits until the other account has signed in, however slow the machine.
  auto gate = std::make_shared<vy::testing::ReplyGate>();
  // Holding the answer back is all this fault is for, so no status or error code is set, unlike in
  // the refusals above.
  slow.gate = gate;
  fake->faults().add(slow);
  auto refresh = runtime.spawn(refresh_me(core), "refresh");
  // The first account's request must be on its way before the second signs in; otherwise the
  // refresh could ask with the new token.
  ASSERT_TRUE(vy::testing::wait_until([&] { return gate->held() == 1; })) << "the account was not asked";
  const std::string bob_id = fake->add_account({.username = "bob",
                                                .display_name = "bob",
                                                .email = "bob@example.com",
                                                .password = "secret-password-1",
                                                .must_change_password = false,
                                                .totp_secret = std::nullopt,
                                                .role = "member"});
  const Uuid bob = *Uuid::parse(bob_id);
  const std::string bob_token = fake->open_session(bob_id);
  // The user and the token are passed as parameters, which the coroutine keeps as its own copies,
  // while the core stays a reference to the fixture's.
  runtime.block_on([](SessionCore& c, Uuid user, std::string t) -> Task<void> {
    auto guard = co_await lock_session(c);
    guard->token = SecretText(t);
    guard->account = SessionAccount{user, test::key(7)};
    guard->state = AuthState::signed_in(test::me_of(user));
  }(core, bob, bob_token));
  // From here the first account's answer arrives in a session that belongs to the second.
  gate->open();
  runtime.block_on(refresh.wait());
  ASSERT_TRUE(core.session.state.me);
  // The id is what tells the two accounts apart, since me_of gives each of them the same username.
  EXPECT_EQ(core.session.state.me->id, bob);
  EXPECT_EQ(core.session.state.me->username, test::me_of(bob).username);
}

// A failed connection is no answer, so checked_at stays at 0 and the user remains signed in,
// whereas a 403 from the service does set it.
TEST_F(RefreshMe, NetworkFailureChangesNothing) {
  sign_in();
  const AuthState before = core.session.state;
  fake.stop();
  runtime.block_on(refresh_me(core));
  EXPECT_EQ(core.checked_at.load(), 0u);
  EXPECT_EQ(core.session.state, before);
}

}  // namespace
}  // namespace murmelo::core
