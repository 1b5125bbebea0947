// Two-step verification against the fake service: set-up, on, off, and the failures.

#include "account/totp.h"

#include "fake_service/totp.h"
#include "fixture.h"
#include "json/base64.h"

namespace murmelo::core {
namespace {

class Totp : public test::AccountFixture {
 protected:
  std::int64_t now() const { return std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch()).count(); }
  // The code depends on the system clock, so compute it right before it is used; one made earlier
  // may have expired by the time the fake checks it.
  std::string code_for(const std::string& secret) { return vy::testing::fake::totp_code(secret, now()); }
  // Asks the fake's account record, not the client's state, so a test can tell a change at the
  // service from one that is merely shown locally. The user must exist there, since at() throws
  // otherwise.
  bool totp_on(const Uuid& user) {
    return fake->with_world([&](auto& w) { return w.accounts.at(user.to_string()).totp_secret.has_value(); });
  }
};

TEST_F(Totp, SetUpTurnOnAndTurnOff) {
  const Uuid user = sign_in();
  auto setup = run(totp_setup(core));
  ASSERT_TRUE(setup);
  const std::string reply = json::write_text(*setup);
  EXPECT_TRUE(reply.starts_with(R"({"secret":")" + setup->secret + R"(","qr_data_uri":"data:image/svg+xml;base64,)"));
  // The otpauth address is used for drawing the QR code and is not passed on as a field of its
  // own.
  EXPECT_EQ(reply.find("otpauth"), std::string::npos);
  // 26 is the length of "data:image/svg+xml;base64,", so decoding starts at the first base64
  // character.
  auto svg = json::base64_decode(std::string_view(setup->qr_data_uri).substr(26));
  ASSERT_TRUE(svg);
  EXPECT_TRUE(std::string(svg->begin(), svg->end()).starts_with("<?xml "));

  // Typed in two groups with a no-break space between them.
  const std::string code = code_for(setup->secret);
  std::string typed = code;
  // The insert position counts bytes, which is fine here because the code is ASCII: "123456"
  // becomes "123", the two-byte no-break space, then "456".
  typed.insert(3, "\u00a0");
  auto codes = run(totp_enable(core, typed));
  ASSERT_TRUE(codes);
  EXPECT_EQ(codes->size(), 8u);
  EXPECT_EQ(body_of("POST", "v1/auth/totp/enable"), R"({"code":")" + code + R"("})");
  EXPECT_TRUE(totp_on(user));
  // The flag in the published state comes from reading the account again after the service has
  // confirmed, so this also checks that second request.
  EXPECT_TRUE(core.auth_channel.borrow().me->totp_enabled);

  // A recovery code turns it off as well.
  fake->clear_requests();
  // The password has to be the one the fixture's account was created with, because the fake checks
  // it together with the code.
  ASSERT_TRUE(run(totp_disable(core, SecretText(std::string("secret-password-1")), codes->front())));
  EXPECT_EQ(body_of("DELETE", "v1/auth/totp"),
            R"({"code":")" + codes->front() + R"(","password":"secret-password-1"})");
  EXPECT_FALSE(totp_on(user));
  EXPECT_FALSE(core.auth_channel.borrow().me->totp_enabled);
}

TEST_F(Totp, PasswordIsSentExactlyAsGiven) {
  sign_in();
  fake->faults().add(test::fault("DELETE", "v1/auth/totp", 403, "password.current_wrong"));
  // The two arguments are treated differently: the code is normalised, so U+0661, a blank and "2"
  // become "12", while the password keeps its outer and inner blanks.
  auto r = run(totp_disable(core, SecretText(std::string("  pass word ")), "\u0661 2"));
  ASSERT_FALSE(r);
  expect_code(r.error(), "password.current_wrong");
  EXPECT_EQ(body_of("DELETE", "v1/auth/totp"), R"({"code":"12","password":"  pass word "})");
}

TEST_F(Totp, ServiceCodesPassThroughAndNothingIsReRead) {
  sign_in();
  auto not_started = run(totp_enable(core, "123456"));
  ASSERT_FALSE(not_started);
  expect_code(not_started.error(), "totp.not_started");
  ASSERT_TRUE(run(totp_setup(core)));
  auto wrong = run(totp_enable(core, "abc"));
  ASSERT_FALSE(wrong);
  expect_code(wrong.error(), "auth.invalid_code");
  // The request id shows that the service refused "abc"; the client does not reject a malformed
  // code itself.
  EXPECT_TRUE(wrong.error().get<ClientError::Server>()->request_id);
  // Even an empty code is sent, and the service answers that there is nothing to turn off.
  auto off = run(totp_disable(core, SecretText(std::string("secret-password-1")), ""));
  ASSERT_FALSE(off);
  expect_code(off.error(), "totp.not_enabled");
  // A refusal from the service still shows that the session is alive, so the time of the last
  // check is set.
  EXPECT_GT(core.checked_at.load(), 0u);
  for (const auto& p : paths_seen()) EXPECT_NE(p, "GET v1/me");
}

TEST_F(Totp, UnreadableAnswers) {
  sign_in();
  fake->faults().add(raw("POST", "v1/auth/totp/setup", R"({"secret":"ABC"})"));
  auto setup = run(totp_setup(core));
  ASSERT_FALSE(setup);
  expect_code(setup.error(), "client.protocol");

  fake->faults().add(raw("POST", "v1/auth/totp/enable", R"({"codes":["1"]})"));
  auto enable = run(totp_enable(core, "1"));
  ASSERT_FALSE(enable);
  expect_code(enable.error(), "client.protocol");
  for (const auto& p : paths_seen()) EXPECT_NE(p, "GET v1/me");
  // An unreadable answer proves nothing about the session, so the time of the last check stays
  // unset, unlike after a refusal.
  EXPECT_EQ(core.checked_at.load(), 0u);
}

TEST_F(Totp, AnAddressNoQrCodeHoldsIsAProtocolError) {
  sign_in();
  // The JSON itself is well formed. The failure comes from drawing: lower-case letters need the QR
  // byte mode, whose largest symbol holds 2953 bytes, and 3000 do not fit.
  fake->faults().add(raw("POST", "v1/auth/totp/setup",
                         R"({"secret":"ABC","otpauth_url":")" + std::string(3000, 'q') + "\"}"));
  auto setup = run(totp_setup(core));
  ASSERT_FALSE(setup);
  expect_code(setup.error(), "client.protocol");
}

TEST_F(Totp, OnSucceedsEvenWhenTheReReadFails) {
  sign_in();
  auto setup = run(totp_setup(core));
  ASSERT_TRUE(setup);
  // Makes the account read fail after enabling has already succeeded at the service. The call must
  // still return the eight recovery codes, since the user needs them, and the published flag
  // simply stays old.
  fake->faults().add(test::fault("GET", "v1/me", 503, "server.unavailable"));
  auto codes = run(totp_enable(core, code_for(setup->secret)));
  ASSERT_TRUE(codes);
  EXPECT_EQ(codes->size(), 8u);
  EXPECT_FALSE(core.auth_channel.borrow().me->totp_enabled);  // not re-read
}

TEST_F(Totp, SessionGoneEndsTheLocalSession) {
  sign_in();
  fake->faults().add(test::fault("POST", "v1/auth/totp/setup", 401, "auth.session_revoked"));
  auto r = run(totp_setup(core));
  ASSERT_FALSE(r);
  expect_code(r.error(), "auth.session_revoked");
  // A revoked session is published as ended from outside, not as a plain sign-out, so a screen can
  // give the reason.
  EXPECT_EQ(core.auth_channel.borrow(), AuthState::signed_out_by_another_device(SignOutReason::session_ended));
  EXPECT_EQ(core.checked_at.load(), 0u);
}

// A 401 alone does not end the session; the code decides. "auth.invalid_code" leaves the state
// signed in and counts as a successful check of the session.
TEST_F(Totp, OtherRefusalKeepsTheSession) {
  sign_in();
  fake->faults().add(test::fault("POST", "v1/auth/totp/enable", 401, "auth.invalid_code"));
  ASSERT_FALSE(run(totp_enable(core, "1")));
  EXPECT_EQ(core.session.state.kind, AuthKind::signed_in);
  EXPECT_GT(core.checked_at.load(), 0u);
}

TEST_F(Totp, WithoutASignedInSessionNothingIsSent) {
  for (const AuthState& state : {AuthState::signed_out(), AuthState::needs_code(),
                                 AuthState::must_change_password(test::me_of(test::uid(1)), false)}) {
    // A token is present in every round, so the refusals can come from nothing but the state.
    core.session.token = SecretText(std::string("tok"));
    set_state(state);
    auto a = run(totp_setup(core));
    auto b = run(totp_enable(core, "1"));
    auto c = run(totp_disable(core, SecretText(std::string("p")), "1"));
    ASSERT_FALSE(a);
    ASSERT_FALSE(b);
    ASSERT_FALSE(c);
    expect_code(a.error(), "client.wrong_state");
    expect_code(b.error(), "client.wrong_state");
    expect_code(c.error(), "client.wrong_state");
  }
  // Covers all nine calls, three operations in three states.
  EXPECT_TRUE(paths_seen().empty());
}

}  // namespace
}  // namespace murmelo::core
