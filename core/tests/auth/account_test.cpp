// The account settings through update_me, the session-gone check, and deleting the
// account, against the fake service.

#include <gtest/gtest.h>

#include "auth/account_end.h"
#include "auth/account_settings.h"
#include "fixture.h"

namespace murmelo::core {
namespace {

// Runs update_me to its end for each change. The locale helper sets a single member, which lets
// the tests check that the others stay out of the request.
class Settings : public test::AuthFixture {
 protected:
  Result<AuthState> update(MeChange change) { return runtime.block_on(update_me(core, std::move(change))); }
  static MeChange locale(Locale l) {
    MeChange c;
    c.locale = l;
    return c;
  }
};

TEST_F(Settings, AChangeIsSentAndTheAnswerTaken) {
  auto ann = add("ann");
  ASSERT_TRUE(sign_in_now("ann", ann.password));
  // Subscribed after signing in, so the check below compares what the channel holds after the
  // update with the returned state. Both have to be the same.
  auto rx = core.auth_channel.subscribe();
  auto r = update(locale(Locale::ar));
  ASSERT_TRUE(r) << code_of(r);
  // The whole body is compared, so a member that was not set must be left out and not sent as
  // null.
  EXPECT_EQ(last_body_text("v1/me"), R"({"locale":"ar"})");
  EXPECT_EQ(r->me->locale, Locale::ar);
  EXPECT_EQ(rx.borrow(), *r);

  MeChange privacy;
  // The nested change has to exist before one of its members can be set. Again only the member
  // that was set is sent.
  privacy.privacy = PrivacyChange{};
  privacy.privacy->find = Audience::nobody;
  r = update(privacy);
  ASSERT_TRUE(r) << code_of(r);
  EXPECT_EQ(last_body_text("v1/me"), R"({"privacy":{"find":"nobody"}})");
  ASSERT_TRUE(r->me->privacy);
  EXPECT_EQ(r->me->privacy->find, Audience::nobody);

  MeChange seen;
  seen.last_seen_visible = false;
  ASSERT_TRUE(update(seen));
  EXPECT_EQ(last_body_text("v1/me"), R"({"last_seen_visible":false})");
}

TEST_F(Settings, MustChangePasswordKeepsItsNeedsCurrent) {
  // The third argument marks the account as having to change its password.
  auto ann = add("ann", false, true);
  ASSERT_TRUE(sign_in_now("ann", ann.password));
  auto r = update(locale(Locale::ar));
  ASSERT_TRUE(r) << code_of(r);
  // The answer to the update brings new account data but must not lift the state to signed_in.
  EXPECT_EQ(r->kind, AuthKind::must_change_password);
  EXPECT_FALSE(r->needs_current);
  EXPECT_EQ(r->me->locale, Locale::ar);
}

TEST_F(Settings, ErrorsByState) {
  // Nobody is signed in yet, so the call is refused locally and the service sees no request.
  EXPECT_EQ(code_of(update(locale(Locale::en))), "client.wrong_state");
  EXPECT_TRUE(fake->requests().empty());

  auto ann = add("ann");
  ASSERT_TRUE(sign_in_now("ann", ann.password));
  // Kept to show that neither a refusal by the service nor an unreadable answer changes the state.
  const AuthState before = core.session.state;
  fake->faults().add(test::fault("PATCH", "v1/me", 400, "user.privacy_invalid"));
  EXPECT_EQ(code_of(update(locale(Locale::en))), "user.privacy_invalid");
  vy::testing::fake::HttpFault junk;
  junk.method = "PATCH";
  junk.path = "v1/me";
  // Valid JSON, but not a complete account record, so it fails in decoding and gives
  // client.protocol.
  junk.raw_body = R"({"id":"x"})";
  fake->faults().add(junk);
  EXPECT_EQ(code_of(update(locale(Locale::en))), "client.protocol");
  EXPECT_EQ(core.session.state, before);

  // Unlike the two failures before it, this 401 ends the session, and the channel must report the
  // end as well as the caller.
  fake->faults().add(test::fault("PATCH", "v1/me", 401, "auth.session_revoked"));
  auto rx = core.auth_channel.subscribe();
  EXPECT_EQ(code_of(update(locale(Locale::en))), "auth.session_revoked");
  EXPECT_EQ(rx.borrow(), AuthState::signed_out_by_another_device(SignOutReason::session_ended));
}

// Passes the password on exactly as the test gives it.
class DeleteAccount : public test::AuthFixture {
 protected:
  Result<AuthState> remove(const std::string& password) {
    return runtime.block_on(delete_account(core, SecretText(password)));
  }
};

TEST_F(DeleteAccount, DeletesOnTheServiceAndEverythingHere) {
  auto ann = add("ann");
  ASSERT_TRUE(sign_in_now("ann", ann.password));
  const Uuid user = core.session.account->user;
  // Both files are created here, so that their absence at the end is the work of the deletion.
  touch(folder(user) / "state.db");
  touch(folder(user) / "e2e.db");
  auto r = remove(ann.password);
  ASSERT_TRUE(r) << code_of(r);
  EXPECT_EQ(write_auth_state_json(*r), R"({"kind":"signed_out","reason":null})");
  EXPECT_EQ(last_body_text("v1/me/delete"), R"({"password":"secret-password-1"})");
  // The deletion ends the session by itself, and a separate logout must not be sent.
  EXPECT_EQ(count("v1/auth/logout"), 0u);
  EXPECT_FALSE(stored());
  EXPECT_FALSE(std::filesystem::exists(folder(user) / "state.db"));
  EXPECT_FALSE(std::filesystem::exists(folder(user) / "e2e.db"));
}

TEST_F(DeleteAccount, APasswordIsSentAsTyped) {
  auto ann = add("ann");
  ASSERT_TRUE(sign_in_now("ann", ann.password));
  // The spaces around the password reach the service and make it wrong, unlike a one-time code,
  // whose white space is removed.
  EXPECT_EQ(code_of(remove(" " + ann.password + " ")), "password.current_wrong");
  EXPECT_EQ(last_body_text("v1/me/delete"), R"({"password":" secret-password-1 "})");
  // An empty password is not refused locally either: the service decides, and the session goes on
  // after both refusals.
  EXPECT_EQ(code_of(remove("")), "password.current_wrong");
  EXPECT_EQ(last_body_text("v1/me/delete"), R"({"password":""})");
  EXPECT_EQ(core.session.state.kind, AuthKind::signed_in);
}

TEST_F(DeleteAccount, OnlyWhileSignedIn) {
  EXPECT_EQ(code_of(remove("x")), "client.wrong_state");
  // An account that must change its password has a session but is not in the signed_in state, so
  // deletion is refused for it too. The count at the end covers this attempt and the one before
  // signing in.
  auto ann = add("ann", false, true);
  ASSERT_TRUE(sign_in_now("ann", ann.password));
  EXPECT_EQ(code_of(remove(ann.password)), "client.wrong_state");
  EXPECT_EQ(count("v1/me/delete"), 0u);
}

TEST_F(DeleteAccount, SessionGoneAnswers) {
  // ends tells whether the answer closes the session, and key_kept whether e2e.db and the stored
  // record outlive that. The second is checked only when the first is true.
  struct Case {
    unsigned status;
    const char* code;
    bool ends;
    bool key_kept;
  };
  // The status and the code both count. A 403 leaves the session alone even with
  // auth.session_revoked, a 401 with that code ends it and removes the local data, and a 401 with
  // auth.unauthenticated ends it but keeps them.
  const Case cases[] = {
      {403, "auth.session_revoked", false, false},
      {401, "auth.session_revoked", true, false},
      {401, "auth.unauthenticated", true, true},
  };
  for (const auto& c : cases) {
    // Builds a different name for each case from the status and the first letter after "auth.":
    // u403s, u401s and u401u.
    const Uuid user = sign_in(std::string("u") + std::to_string(c.status) + c.code[5]);
    touch(folder(user) / "e2e.db");
    fake->faults().add(test::fault("POST", "v1/me/delete", c.status, c.code));
    EXPECT_EQ(code_of(remove("x")), c.code);
    EXPECT_EQ(core.session.state.kind == AuthKind::signed_out, c.ends) << c.code;
    if (c.ends) {
      EXPECT_EQ(core.session.state, c.key_kept ? AuthState::signed_out(SignOutReason::session_ended)
                                               : AuthState::signed_out_by_another_device(SignOutReason::session_ended));
      EXPECT_EQ(std::filesystem::exists(folder(user) / "e2e.db"), c.key_kept) << c.code;
      auto rec = stored();
      EXPECT_EQ(rec.has_value() && !rec->p.empty(), c.key_kept) << c.code;
    }
    // Reset by hand, since the 403 case leaves a live session and the last one a stored record,
    // and neither may carry over into another round.
    core.session = SessionState{};
    store->remove(core.credential_entry);
  }
}

}  // namespace
}  // namespace murmelo::core
