// Password change (under the session lock) and the reset by e-mailed code.

#include "account/password.h"

#include "fixture.h"

namespace murmelo::core {
namespace {

// Equals the password that the signed-in account has in the fake. The tests depend on this,
// because the kept copy is sent as the current password and has to be accepted.
constexpr const char* kPassword = "secret-password-1";

class ChangePassword : public test::AccountFixture {
 protected:
  // Signed in as establish_session leaves an account that must change its password.
  Uuid sign_in_must_change() {
    const Uuid user = sign_in();
    // The flag is set on both sides: the fake's copy is the service's view of the account, the one
    // below is what the client believes. The kept password is stored before publishing, so a
    // subscriber that sees the state can already rely on it.
    fake->with_world([&](auto& w) { w.accounts.at(user.to_string()).must_change_password = true; });
    Me me = test::me_of(user);
    me.must_change_password = true;
    core.session.state = AuthState::must_change_password(me, false);
    core.session.kept_password = SecretText(std::string(kPassword));
    publish_auth_state(core.session, core.auth_channel);
    return user;
  }
  std::string password_of(const Uuid& user) {
    return fake->with_world([&](auto& w) { return w.accounts.at(user.to_string()).password; });
  }
  // Without a current password the call has to fall back on the kept one; a given text is passed
  // on unchanged.
  Result<AuthState> change(std::optional<std::string> current, std::string next) {
    std::optional<SecretText> cur;
    if (current) cur = SecretText(*current);
    return run(change_password(core, std::move(cur), SecretText(next)));
  }
};

// Follows the kept password through its whole life: it fills current_password in the first change,
// is dropped on success, and a second change without a current password is then refused locally.
TEST_F(ChangePassword, KeptPasswordServesOnceThenCurrentIsNeeded) {
  const Uuid user = sign_in_must_change();
  // Subscribed before the change, so the last check can compare the state published by it with the
  // state returned.
  auto rx = core.auth_channel.subscribe();
  auto r = change(std::nullopt, "new-password-2");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, AuthKind::signed_in);
  EXPECT_EQ(r->me->id, user);
  EXPECT_EQ(body_of("POST", "v1/auth/password"),
            R"({"current_password":"secret-password-1","new_password":"new-password-2"})");
  EXPECT_EQ(password_of(user), "new-password-2");
  EXPECT_FALSE(core.session.kept_password);
  EXPECT_EQ(rx.borrow_and_update(), *r);

  // Clearing the record makes the empty list below speak of the second attempt alone.
  fake->clear_requests();
  auto again = change(std::nullopt, "new-password-3");
  ASSERT_FALSE(again);
  expect_code(again.error(), "client.wrong_state");
  EXPECT_TRUE(paths_seen().empty());

  auto with_current = change(" new-password-2", "new-password-3");  // sent as typed: wrong
  ASSERT_FALSE(with_current);
  expect_code(with_current.error(), "password.current_wrong");
  // Blanks are part of a password, so the new one is stored with them, unlike e-mail addresses and
  // codes, which are trimmed.
  ASSERT_TRUE(change("new-password-2", "  new-password-3  "));
  EXPECT_EQ(password_of(user), "  new-password-3  ");
}

TEST_F(ChangePassword, ServiceStillDemandingAChangeAsksForTheCurrentOne) {
  const Uuid user = sign_in_must_change();
  Me still = test::me_of(user);
  still.must_change_password = true;
  // Replaces the answer to the re-read that follows the change. The change itself succeeds, yet
  // the account is still reported as having to change its password.
  fake->faults().add(raw("GET", "v1/me", json::write_text(still)));
  auto r = change(std::nullopt, "new-password-2");
  ASSERT_TRUE(r);
  // The kept password was used up by the successful change, so the user has to type the current
  // one next time.
  EXPECT_TRUE(r->needs_current);
  EXPECT_EQ(r->kind, AuthKind::must_change_password);
  // Position 0 means that the text starts this way; the rest is not compared.
  EXPECT_EQ(write_auth_state_json(*r).find(R"({"kind":"must_change_password","me":)"), 0u);
}

TEST_F(ChangePassword, RefusedChangeKeepsEverything) {
  const Uuid user = sign_in_must_change();
  const AuthState before = core.session.state;
  // The kept password would have been accepted, so this failure shows that a given password takes
  // precedence over it.
  auto r = change("wrong-password", "new-password-2");
  ASSERT_FALSE(r);
  expect_code(r.error(), "password.current_wrong");
  EXPECT_TRUE(r.error().get<ClientError::Server>()->request_id);
  EXPECT_EQ(core.session.state, before);
  // A refusal must not use up the kept password: a later attempt without a current one still
  // depends on it.
  ASSERT_TRUE(core.session.kept_password);
  EXPECT_EQ(core.session.kept_password->view(), kPassword);
  EXPECT_EQ(password_of(user), kPassword);
}

// The service has already stored the new password when the re-read fails. Reporting an error here
// would lead the user to try again with a password that is no longer valid, so the call answers
// with success and a state worked out locally.
TEST_F(ChangePassword, FailedReReadStillAnswersTheChange) {
  const Uuid user = sign_in_must_change();
  fake->faults().add(test::fault("GET", "v1/me", 500, "server.error"));
  auto rx = core.auth_channel.subscribe();
  auto r = change(std::nullopt, "new-password-2");
  ASSERT_TRUE(r);
  EXPECT_EQ(password_of(user), "new-password-2");
  // The kept password is gone, so the next attempt must carry the current one.
  EXPECT_EQ(r->kind, AuthKind::must_change_password);
  EXPECT_TRUE(r->needs_current);
  EXPECT_FALSE(core.session.kept_password);
  EXPECT_EQ(rx.borrow_and_update(), *r);
}

TEST_F(ChangePassword, FailedReReadWhileSignedInStaysSignedIn) {
  sign_in();
  const AuthState before = core.session.state;
  // An empty object is no readable account, so the re-read fails although its status is 200; the
  // state from before the change then stands.
  fake->faults().add(raw("GET", "v1/me", "{}"));
  auto r = change(kPassword, "new-password-2");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, before);
}

struct GoneCase {
  const char* name;
  const char* method;
  const char* path;
  const char* code;
  bool revoked;  // a revoked session was signed out from another computer
};
void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class ChangePasswordGone : public ChangePassword, public ::testing::WithParamInterface<GoneCase> {};

// The 401 can meet either request. In the first case the password is unchanged; in the second the
// change went through, but the call still fails because the session is over. Both must drop the
// token and publish the sign-out.
TEST_P(ChangePasswordGone, EndsTheSessionUnderTheLock) {
  sign_in_must_change();
  fake->faults().add(test::fault(GetParam().method, GetParam().path, 401, GetParam().code));
  auto r = change(std::nullopt, "new-password-2");
  ASSERT_FALSE(r);
  expect_code(r.error(), GetParam().code);
  EXPECT_EQ(core.auth_channel.borrow(), GetParam().revoked
                                           ? AuthState::signed_out_by_another_device(SignOutReason::session_ended)
                                           : AuthState::signed_out(SignOutReason::session_ended));
  EXPECT_FALSE(core.session.token);
}
INSTANTIATE_TEST_SUITE_P(Cases, ChangePasswordGone,
                         ::testing::Values(GoneCase{"ChangeRevoked", "POST", "v1/auth/password", "auth.session_revoked", true},
                                           GoneCase{"ReReadUnauthenticated", "GET", "v1/me", "auth.unauthenticated", false}),
                         [](const auto& p) { return std::string(p.param.name); });

// No sign-in came before, so even a given current password cannot start a request.
TEST_F(ChangePassword, WithoutATokenNothingIsSent) {
  auto r = change("a", "b");
  ASSERT_FALSE(r);
  expect_code(r.error(), "client.wrong_state");
  EXPECT_TRUE(paths_seen().empty());
}

using ResetPassword = test::AccountFixture;

TEST_F(ResetPassword, ForgotThenResetWithTheMailedCode) {
  const Uuid user = sign_in();
  set_state(AuthState::signed_out());
  // The address is trimmed and lower-cased before sending, and the locale travels as its short
  // name.
  ASSERT_TRUE(run(password_forgot(core.api, "  Ann@Example.COM \n", Locale::ar)));
  EXPECT_EQ(body_of("POST", "v1/auth/password/forgot"), R"({"email":"ann@example.com","locale":"ar"})");
  const auto code = fake->reset_code("ann@example.com");
  ASSERT_TRUE(code);
  // A code 123456 would be typed here as "123 456" with a line break; the body below must hold it
  // without either blank.
  const std::string typed = code->substr(0, 3) + " " + code->substr(3) + "\n";
  ASSERT_TRUE(run(password_reset(core.api, " ANN@example.com", typed, SecretText(std::string(" new-password-2 ")))));
  EXPECT_EQ(body_of("POST", "v1/auth/password/reset"),
            R"({"code":")" + *code + R"(","email":"ann@example.com","new_password":" new-password-2 "})");
  // Both calls work for a user who is signed out, so neither may carry a session token.
  for (const auto& r : fake->requests()) EXPECT_FALSE(r.authorized);
  EXPECT_EQ(fake->with_world([&](auto& w) { return w.accounts.at(user.to_string()).password; }), " new-password-2 ");
  // A reset does not sign the user in; the state stays as it was.
  EXPECT_EQ(core.auth_channel.borrow(), AuthState::signed_out());
}

TEST_F(ResetPassword, WrongCodeIsTheServicesError) {
  sign_in();
  ASSERT_TRUE(run(password_forgot(core.api, "ann@example.com", Locale::en)));
  auto r = run(password_reset(core.api, "ann@example.com", "x", SecretText(std::string("new-password-2"))));
  ASSERT_FALSE(r);
  expect_code(r.error(), "auth.invalid_code");
  // A wrong code is an ordinary refusal and must not be taken for the end of the running session.
  EXPECT_EQ(core.session.state.kind, AuthKind::signed_in);
}

}  // namespace
}  // namespace murmelo::core
