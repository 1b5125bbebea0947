// The service reads a request on a kept-alive connection and closes it without an
// answer: every account call fails as offline and the service receives the request
// once (curl on its own would send it again on a fresh connection and report the
// second answer as the call's).

#include <functional>

#include "account/invites.h"
#include "account/password.h"
#include "account/sessions.h"
#include "account/signup.h"
#include "account/totp.h"
#include "auth/account_end.h"
#include "auth/account_settings.h"
#include "fixture.h"
#include "session/session_state.h"

namespace murmelo::core {
namespace {

class DroppedConnection : public test::AccountFixture {
 protected:
  // The code of the call's failure, or "" when it succeeded.
  template <class T>
  std::string code_of(Task<Result<T>> task) {
    auto r = run(std::move(task));
    return r ? std::string() : client_error_code(r.error());
  }
};

TEST_F(DroppedConnection, EveryAccountCallIsSentOnceAndFailsAsOffline) {
  sign_in();
  SignupTokenSlot slot;
  struct Case {
    const char* name;
    std::function<std::string()> call;
  };
  const std::vector<Case> cases = {
      {"list_sessions", [&] { return code_of(list_sessions(core)); }},
      {"revoke_session", [&] { return code_of(revoke_session(core, test::uid(9))); }},
      {"my_invites", [&] { return code_of(my_invites(core)); }},
      {"create_invite", [&] { return code_of(create_invite(core)); }},
      {"revoke_invite", [&] { return code_of(revoke_invite(core, "ABCD-EFGH")); }},
      {"totp_setup", [&] { return code_of(totp_setup(core)); }},
      {"totp_enable", [&] { return code_of(totp_enable(core, "123456")); }},
      {"totp_disable", [&] { return code_of(totp_disable(core, SecretText(std::string("pw")), "123456")); }},
      {"update_me", [&] {
         MeChange change;
         change.display_name = "Ann B";
         return code_of(update_me(core, change));
       }},
      {"change_password",
       [&] { return code_of(change_password(core, SecretText(std::string("secret-password-1")),
                                            SecretText(std::string("new-password-2")))); }},
      {"password_forgot", [&] { return code_of(password_forgot(core.api, "ann@example.com", Locale::en)); }},
      {"password_reset",
       [&] { return code_of(password_reset(core.api, "ann@example.com", "123456", SecretText(std::string("pw-3")))); }},
      {"signup_config", [&] { return code_of(signup_config(core.api)); }},
      {"signup_email", [&] { return code_of(signup_email(core.api, "new@example.com", std::nullopt, Locale::en)); }},
      {"signup_verify", [&] { return code_of(signup_verify(core.api, slot, "new@example.com", "123456")); }},
      {"signup_waitlist", [&] { return code_of(signup_waitlist(core.api, "new@example.com")); }},
      {"delete_account", [&] { return code_of(delete_account(core, SecretText(std::string("secret-password-1")))); }},
  };
  for (const auto& c : cases) {
    // A first answered request leaves a connection to reuse.
    ASSERT_TRUE(run(fetch_me(core.api, token))) << c.name;
    fake->clear_requests();
    vy::testing::fake::HttpFault drop;
    drop.path = "**";
    drop.drop = true;
    fake->faults().add(drop);
    EXPECT_EQ(c.call(), "network.offline") << c.name;
    auto seen = paths_seen();
    EXPECT_EQ(seen.size(), 1u) << c.name << ": " << ::testing::PrintToString(seen);
    fake->faults().clear();
  }
}

}  // namespace
}  // namespace murmelo::core
