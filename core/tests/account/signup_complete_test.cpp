// Sign-up completion: the established sign-in, the body and the token's lifetime.

#include "account/signup.h"

#include "fixture.h"

namespace murmelo::core {
namespace {

// The slot links the two halves: verify() fills it and complete() reads it, so a test that skips
// verify() runs completion with an empty slot.
class SignupComplete : public test::AccountFixture {
 protected:
  // E-mail and verification as the screens run them; the slot then holds a token.
  void verify(const std::string& email = "new@example.com") {
    ASSERT_TRUE(run(signup_email(core.api, email, std::nullopt, Locale::en)));
    const auto code = fake->signup_code(email);
    ASSERT_TRUE(code);
    ASSERT_TRUE(run(signup_verify(core.api, slot, email, *code)));
    fake->clear_requests();
  }
  // The default values all have blanks around them. One call therefore shows that the username is
  // trimmed and lowered ("  NewUser " becomes "newuser"), the display name is trimmed, and the
  // password keeps its blanks.
  Result<AuthState> complete(std::string username = "  NewUser ", std::string display = " New User ",
                             std::string password = " long password ") {
    return run(signup_complete(core, slot, username, display, SecretText(password), Locale::ar));
  }
  SignupTokenSlot slot;
};

TEST_F(SignupComplete, SignsTheNewAccountIn) {
  verify();
  // Copied out before complete(), because a successful completion empties the slot and the body
  // check below still needs the text.
  const std::string token(slot.copy()->view());
  auto rx = core.auth_channel.subscribe();
  auto r = complete();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, AuthKind::signed_in);
  EXPECT_EQ(r->me->username, "newuser");
  EXPECT_EQ(r->me->display_name, "New User");
  EXPECT_EQ(rx.borrow_and_update(), *r);
  EXPECT_TRUE(core.session.token);
  EXPECT_TRUE(stored());  // the credential record holds the new session
  EXPECT_FALSE(slot.copy());

  const std::string body = body_of("POST", "v1/signup/complete");
  // The check stops at the opening of the device object, so its contents can vary without failing
  // the test.
  EXPECT_TRUE(body.starts_with(R"({"signup_token":")" + token + R"(","username":"newuser","display_name":"New User",)"
                               R"("password":" long password ","locale":"ar","accept_terms":true,"device":{)"))
      << body;
  for (const auto& req : fake->requests()) EXPECT_FALSE(req.authorized);

  // The first completion used up the token, so a second call meets an empty slot and is refused
  // locally.
  auto again = complete();
  ASSERT_FALSE(again);
  expect_code(again.error(), "client.wrong_state");
}

TEST_F(SignupComplete, WithoutAVerificationNothingIsSent) {
  auto r = complete();
  ASSERT_FALSE(r);
  expect_code(r.error(), "client.wrong_state");
  EXPECT_TRUE(paths_seen().empty());
}

TEST_F(SignupComplete, WhileSignedInTheTokenStays) {
  verify();
  sign_in();
  fake->clear_requests();
  auto r = complete();
  ASSERT_FALSE(r);
  expect_code(r.error(), "client.wrong_state");
  EXPECT_TRUE(paths_seen().empty());
  // The state check comes before the token is used up, so the same token can still complete the
  // sign-up after a sign-out.
  EXPECT_TRUE(slot.copy());
}

TEST_F(SignupComplete, WaitingCodeStepIsDropped) {
  verify();
  core.session.state = AuthState::needs_code();
  core.session.pending_sign_in = PendingSignIn{};
  ASSERT_TRUE(complete());
  EXPECT_FALSE(core.session.pending_sign_in);
}

TEST_F(SignupComplete, RefusedTokenIsDroppedOtherRefusalsKeepIt) {
  verify();
  sign_in("newuser");  // takes the username
  // Signing in reserved "newuser" at the service, but completion is refused while signed in, so
  // the state has to go back first.
  set_state(AuthState::signed_out());
  auto taken = complete();
  ASSERT_FALSE(taken);
  expect_code(taken.error(), "user.username_taken");
  EXPECT_TRUE(slot.copy());

  // The next attempt uses a free username, which leaves this fault as the one reason for the
  // refusal.
  fake->faults().add(test::fault("POST", "v1/signup/complete", 400, "signup.token_invalid"));
  auto invalid = complete("other");
  ASSERT_FALSE(invalid);
  expect_code(invalid.error(), "signup.token_invalid");
  EXPECT_FALSE(slot.copy());
  auto after = complete("other");
  ASSERT_FALSE(after);
  expect_code(after.error(), "client.wrong_state");
  // Failed completions publish no new state; the channel still shows the value from set_state.
  EXPECT_EQ(core.auth_channel.borrow(), AuthState::signed_out());
}

}  // namespace
}  // namespace murmelo::core
