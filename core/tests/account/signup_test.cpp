// Sign-up requests without a token: the policy, the e-mail code, its verification and
// the waitlist.

#include "account/signup.h"

#include "fixture.h"

namespace murmelo::core {
namespace {

using Signup = test::AccountFixture;

// The absent end date is written as an explicit null, so the reply has the same three fields in
// both modes.
TEST_F(Signup, ConfigIsWrittenBackInFieldOrder) {
  auto open = run(signup_config(core.api));
  ASSERT_TRUE(open);
  EXPECT_EQ(json::write_text(*open), R"({"mode":"open","waitlist":true,"open_until":null})");
  fake->with_world([](auto& w) {
    w.signup.mode = "invite";
    w.signup.waitlist = false;
    w.signup.open_until = "2027-01-01T00:00:00Z";
  });
  auto invite = run(signup_config(core.api));
  ASSERT_TRUE(invite);
  EXPECT_EQ(json::write_text(*invite), R"({"mode":"invite","waitlist":false,"open_until":"2027-01-01T00:00:00Z"})");
  EXPECT_FALSE(fake->requests().front().authorized);
}

// A missing open_until and unknown members are accepted. A missing waitlist, a mode outside the
// known set or in other case, a repeated key, a wrong type and text after the object each make the
// whole answer unreadable.
TEST_F(Signup, ConfigAnswers) {
  struct Case {
    const char* body;
    bool readable;
  } const cases[] = {
      {R"({"mode":"closed","waitlist":false})", true},
      {R"({"mode":"closed","waitlist":false,"open_until":null,"other":{}})", true},
      {R"({"mode":"waitlist","waitlist":true})", false},
      {R"({"mode":"Open","waitlist":true})", false},
      {R"({"mode":"open"})", false},
      {R"({"mode":"open","waitlist":true,"mode":"open"})", false},
      {R"({"mode":"open","waitlist":"yes"})", false},
      {R"({"mode":"open","waitlist":true}{})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The answer is replaced for this case alone, so the fake's own configuration plays no part in
    // the result.
    fake->faults().add(raw("GET", "v1/signup/config", c.body));
    auto r = run(signup_config(core.api));
    EXPECT_EQ(r.has_value(), c.readable);
    if (!r) expect_code(r.error(), "client.protocol");
  }
}

// The address loses its outer blanks but keeps its capitals. An invite that is empty after
// trimming counts as none, so the three cases send the same body without invite_code.
TEST_F(Signup, EmailBodyLeavesOutABlankInvite) {
  struct Case {
    std::optional<std::string_view> invite;
    const char* body;
  } const cases[] = {
      {std::nullopt, R"({"email":"New@Example.com","locale":"en"})"},
      {" \t ", R"({"email":"New@Example.com","locale":"en"})"},
      {"", R"({"email":"New@Example.com","locale":"en"})"},
  };
  for (const auto& c : cases) {
    // Removes the earlier cases' requests, so body_of can match just the one sent in this round.
    fake->clear_requests();
    ASSERT_TRUE(run(signup_email(core.api, "  New@Example.com ", c.invite, Locale::en)));
    EXPECT_EQ(body_of("POST", "v1/signup/email"), c.body);
  }
  // An invite that the service knows, typed with blanks around it.
  const std::string owner = fake->add_account({.username = "owner",
                                                 .display_name = "Owner",
                                                 .email = std::nullopt,
                                                 .password = "x",
                                                 .must_change_password = false,
                                                 .totp_secret = std::nullopt,
                                                 .role = "member"});
  // The fake keeps invites on the account that owns them, which is why an owner has to be added
  // first.
  fake->with_world([&](auto& w) { w.accounts.at(owner).invites.push_back({"INV-1", "2026-01-01T00:00:00Z", {}, {}}); });
  fake->clear_requests();
  ASSERT_TRUE(run(signup_email(core.api, "other@example.com", " INV-1\n", Locale::ar)));
  EXPECT_EQ(body_of("POST", "v1/signup/email"), R"({"email":"other@example.com","invite_code":"INV-1","locale":"ar"})");
}

// Both refusals come from the fake's sign-up mode and reach the caller with the service's own
// code. The mode is changed between the calls because "closed" refuses the request before an
// invite matters.
TEST_F(Signup, EmailRefusals) {
  fake->with_world([](auto& w) { w.signup.mode = "closed"; });
  auto closed = run(signup_email(core.api, "a@example.com", std::nullopt, Locale::en));
  ASSERT_FALSE(closed);
  expect_code(closed.error(), "signup.closed");
  fake->with_world([](auto& w) { w.signup.mode = "invite"; });
  auto bad = run(signup_email(core.api, "a@example.com", "nope", Locale::en));
  ASSERT_FALSE(bad);
  expect_code(bad.error(), "signup.invite_invalid");
}

TEST_F(Signup, VerifyKeepsTheTokenAndTheEmailsCase) {
  SignupTokenSlot slot;
  ASSERT_TRUE(run(signup_email(core.api, "New@Example.com", std::nullopt, Locale::en)));
  // The fake files the code under the lowered address, although the request was sent with
  // capitals.
  const auto code = fake->signup_code("new@example.com");
  ASSERT_TRUE(code);
  auto wrong = run(signup_verify(core.api, slot, "New@Example.com", "000 0000"));
  ASSERT_FALSE(wrong);
  expect_code(wrong.error(), "signup.code_invalid");
  // A refused code must not put anything into the slot.
  EXPECT_FALSE(slot.copy());
  // Splits the code after its third character and ends it with a newline, as a pasted code may
  // look. A code "123456" would be typed as "123 456\n" and still be sent as "123456". The address
  // is trimmed too, with its case kept.
  ASSERT_TRUE(run(signup_verify(core.api, slot, " New@Example.com ", code->substr(0, 3) + " " + code->substr(3) + "\n")));
  EXPECT_EQ(fake->requests().back().body, R"({"code":")" + *code + R"(","email":"New@Example.com"})");
  auto token = slot.copy();
  ASSERT_TRUE(token);
  // Looks the slot's token up among those the fake has issued, so a token altered on the way would
  // fail here.
  EXPECT_TRUE(fake->with_world([&](auto& w) { return w.signup_tokens.contains(std::string(token->view())); }));

  // A later failed verification leaves the token in place.
  auto again = run(signup_verify(core.api, slot, "New@Example.com", *code));
  // The code was already used by the successful verification, so the service refuses it the second
  // time.
  ASSERT_FALSE(again);
  ASSERT_TRUE(slot.copy());
  EXPECT_EQ(slot.copy()->view(), token->view());
}

// The answer has a signup_token and nothing else, and still counts as unreadable. The slot must
// stay empty then, because a token is stored after the whole answer has been read.
TEST_F(Signup, VerifyAnswerWithoutATokenIsUnreadable) {
  SignupTokenSlot slot;
  fake->faults().add(raw("POST", "v1/signup/verify", R"({"signup_token":"t"})"));
  auto r = run(signup_verify(core.api, slot, "a@example.com", "1"));
  ASSERT_FALSE(r);
  expect_code(r.error(), "client.protocol");
  EXPECT_FALSE(slot.copy());
}

TEST_F(Signup, Waitlist) {
  ASSERT_TRUE(run(signup_waitlist(core.api, " Someone@Example.com ")));
  EXPECT_EQ(body_of("POST", "v1/signup/waitlist"), R"({"email":"Someone@Example.com"})");
  // Comparing with a one-element list also proves that the address was entered once, with its
  // capitals kept.
  EXPECT_EQ(fake->with_world([](auto& w) { return w.waitlist; }), std::vector<std::string>{"Someone@Example.com"});
  // The waitlist has its own switch: the mode is left as it was, and turning this flag off is
  // enough for the refusal.
  fake->with_world([](auto& w) { w.signup.waitlist = false; });
  auto closed = run(signup_waitlist(core.api, "b@example.com"));
  ASSERT_FALSE(closed);
  expect_code(closed.error(), "signup.waitlist_closed");
}

}  // namespace
}  // namespace murmelo::core
