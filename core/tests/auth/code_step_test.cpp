// The one-time-code step: its time limit on the test's monotonic clock, the code's
// white space, a wrong code, a refused token, cancelling, and an establishment that
// fails after a good code.

#include <gtest/gtest.h>

#include "fixture.h"

namespace murmelo::core {
namespace {

using namespace std::chrono_literals;

class CodeStep : public test::AuthFixture {
 protected:
  // Leaves the core waiting for a code. The checks are EXPECT and not ASSERT because a fatal gtest
  // assertion can only be used in a function that returns void.
  Account pending() {
    auto ann = add("ann", true);
    auto r = sign_in_now("ann", ann.password);
    EXPECT_TRUE(r) << code_of(r);
    if (r) {
      EXPECT_EQ(*r, AuthState::needs_code());
    }
    return ann;
  }
};

TEST_F(CodeStep, APasswordStepAsksForTheCodeAndStoresNothing) {
  pending();
  EXPECT_EQ(core.session.state, AuthState::needs_code());
  EXPECT_TRUE(core.session.pending_sign_in);
  EXPECT_FALSE(core.session.token);
  // Nothing may be stored before the code is accepted: no credential and no device file.
  EXPECT_EQ(store->writes(), 0);
  EXPECT_FALSE(std::filesystem::exists(core.device.path));
  EXPECT_EQ(write_auth_state_json(core.session.state), R"({"kind":"needs_code"})");
}

TEST_F(CodeStep, TheCodeIsSentWithoutItsWhiteSpace) {
  auto ann = pending();
  std::string code = code_now(ann);
  // A code such as 123456 is entered as "123 456" with a line break at the end, and the service
  // must receive 123456.
  auto r = code_now(code.substr(0, 3) + " " + code.substr(3) + "\n");
  ASSERT_TRUE(r) << code_of(r);
  EXPECT_EQ(r->kind, AuthKind::signed_in);
  const std::string body = last_body_text("v1/auth/login/totp");
  // rfind with position 0 looks only at the start of the text, so this checks that the body begins
  // with mfa_token.
  EXPECT_EQ(body.rfind(R"({"mfa_token":)", 0), 0u) << body;
  EXPECT_EQ(last_body("v1/auth/login/totp").as_object().at("code"), boost::json::value(code));
  EXPECT_FALSE(core.session.pending_sign_in);
  EXPECT_TRUE(stored());
}

TEST_F(CodeStep, AWrongCodeKeepsTheStepForAnotherTry) {
  auto ann = pending();
  EXPECT_EQ(code_of(code_now("000000x")), "auth.invalid_code");
  EXPECT_EQ(core.session.state, AuthState::needs_code());
  // With the service stopped the next try fails as offline. Like a wrong code, that is no reason
  // to give up the step.
  fake.stop();
  EXPECT_EQ(code_of(code_now("123456")), "network.offline");
  EXPECT_EQ(core.session.state, AuthState::needs_code());
  EXPECT_TRUE(core.session.pending_sign_in);
}

TEST_F(CodeStep, ARightCodeAfterAWrongOneSignsIn) {
  auto ann = pending();
  EXPECT_EQ(code_of(code_now("000000x")), "auth.invalid_code");
  // Moves the clock by 200 s, which is still within the limit of 290 s, so a wrong try followed by
  // a long pause does not close the step.
  clock_offset += 200s;
  // The inner call computes the account's current code and the outer one submits it.
  auto r = code_now(code_now(ann));
  ASSERT_TRUE(r) << code_of(r);
  EXPECT_EQ(r->kind, AuthKind::signed_in);
}

TEST_F(CodeStep, TheLimitIs290SecondsOnTheMonotonicClock) {
  struct Case {
    std::chrono::steady_clock::duration after;
    bool sent;
  };
  // The limit is inclusive: exactly 290 s still sends the code, and one nanosecond more does not.
  // With -5 s the clock reads earlier than at the password step, which counts as within the limit.
  const Case cases[] = {{290s, true}, {290s + 1ns, false}, {291s, false}, {-5s, true}};
  for (const auto& c : cases) {
    auto ann = pending();
    clock_offset += c.after;
    // Drops the password step from the record, so that an empty list below means the code was not
    // sent.
    fake->clear_requests();
    auto rx = core.auth_channel.subscribe();
    auto r = code_now(code_now(ann));
    if (c.sent) {
      EXPECT_TRUE(r) << code_of(r);
      ASSERT_TRUE(runtime.block_on(sign_out(core, false)));
    } else {
      ASSERT_FALSE(r);
      // The expiry is found locally but reported like a refusal by the service, with status 401
      // and no request id.
      EXPECT_EQ(r.error(), ClientError::server("auth.mfa_token_invalid", std::nullopt, 401));
      EXPECT_TRUE(fake->requests().empty());
      EXPECT_EQ(rx.borrow(), AuthState::signed_out(SignOutReason::code_expired));
      EXPECT_FALSE(core.session.pending_sign_in);
    }
    // Back to the fixture's starting value, with the accounts removed, so that the next round can
    // add ann again and measure from the same point.
    clock_offset = 1h;
    fake->with_world([](auto& w) {
      w.accounts.clear();
      return 0;
    });
  }
}

TEST_F(CodeStep, ATokenTheServiceRefusesEndsInCodeExpired) {
  pending();
  fake->faults().add(test::fault("POST", "v1/auth/login/totp", 400, "auth.mfa_token_invalid"));
  auto r = code_now("123456");
  ASSERT_FALSE(r);
  const auto* server = r.error().get<ClientError::Server>();
  ASSERT_TRUE(server);
  EXPECT_EQ(server->status, 400);
  // A request id shows that this error came from the service. The local expiry has none, yet both
  // end in code_expired.
  EXPECT_TRUE(server->request_id);
  EXPECT_EQ(core.session.state, AuthState::signed_out(SignOutReason::code_expired));
  EXPECT_EQ(code_of(code_now("123456")), "client.wrong_state");
}

TEST_F(CodeStep, ANewSignInDiscardsTheWaitingStep) {
  pending();
  // Even a sign-in that fails drops the step that was waiting, so the earlier code can no longer
  // be used.
  EXPECT_EQ(code_of(sign_in_now("ann", "wrong")), "auth.invalid_credentials");
  EXPECT_FALSE(core.session.pending_sign_in);
  EXPECT_EQ(code_of(code_now("123456")), "client.wrong_state");
}

TEST_F(CodeStep, WithoutAWaitingSignInNothingIsSent) {
  EXPECT_EQ(code_of(code_now("123456")), "client.wrong_state");
  EXPECT_TRUE(fake->requests().empty());
}

TEST_F(CodeStep, CancelEndsOnlyAWaitingStep) {
  pending();
  // Cancelling gives no reason for the sign-out, unlike an expired code.
  EXPECT_EQ(runtime.block_on(cancel_code(core)), AuthState::signed_out());
  EXPECT_FALSE(core.session.pending_sign_in);
  sign_in();
  const AuthState live = core.session.state;
  // With a live session there is nothing to cancel, so the call returns the current state and the
  // token stays.
  EXPECT_EQ(runtime.block_on(cancel_code(core)), live);
  EXPECT_TRUE(core.session.token);
}

TEST_F(CodeStep, AFailedEstablishmentAfterAGoodCodeLeavesNoCodeScreen) {
  auto ann = pending();
  // The code is accepted, but the session cannot be stored afterwards.
  store->fail_writes("the keyring is locked");
  auto rx = core.auth_channel.subscribe();
  EXPECT_EQ(code_of(code_now(code_now(ann))), "client.storage");
  // The state must not go back to needs_code, because the step has been used up. The single logout
  // below ends the session that the service had already opened.
  EXPECT_EQ(rx.borrow(), AuthState::signed_out());
  EXPECT_FALSE(core.session.pending_sign_in);
  EXPECT_EQ(count("v1/auth/logout"), 1u);
}

}  // namespace
}  // namespace murmelo::core
