/*
 * Drives the sign-in, sign-up, invite and account routes over HTTP and checks status, error code
 * and the exact keys of the answers. Most tests start from `person`, whose token authorises the
 * later calls, and some reach into the model through `with_world` to move the clock, change the
 * sign-up mode or freeze invites. Apart from the table of refusals, the steps inside a test build
 * on each other: tokens, codes and sessions from one step are spent in a later one, so their order
 * matters.
 */
#include "fixture.h"

namespace vy::testing::fake {
namespace {

// Keeps the object's own order, so comparing the result with a list pins the order of the keys as
// well as their names. A key added to an answer breaks these checks too.
std::vector<std::string> keys_of(const json::object& o) {
  std::vector<std::string> out;
  for (const auto& kv : o) out.emplace_back(kv.key());
  return out;
}

// `key` chooses the field the login travels in, "email" or "username". The default device has no
// "id", which leaves the service to settle one.
json::object login_body(const std::string& key, const std::string& login, const std::string& password,
                        json::object device = {{"name", "Test"}, {"platform", "linux"}, {"app_version", "0.5.0"}}) {
  json::object body;
  body[key] = login;
  body["password"] = password;
  body["device"] = std::move(device);
  return body;
}

using AuthTest = FakeServiceTest;

TEST_F(AuthTest, SignInAnswersTheLoginRecordAndTheAccount) {
  Person alice = person("alice");
  auto r = http.post("v1/auth/login", login_body("email", "alice@example.com", alice.password));
  ASSERT_EQ(r.status, 200) << r.body;
  auto o = r.json().as_object();
  // "mfa_token" has to be there even when no second step is needed; it is then null rather than
  // left out.
  EXPECT_EQ(keys_of(o), (std::vector<std::string>{"status", "token", "session", "user", "mfa_token"}));
  EXPECT_EQ(o["status"], "ok");
  EXPECT_TRUE(o["mfa_token"].is_null());
  // `o` is a copy held by the test, so this reference outlives the reply. Adding a key to `o`
  // could move its entries and leave the reference dangling.
  auto& me = o["user"].as_object();
  EXPECT_EQ(keys_of(me), (std::vector<std::string>{"id", "username", "display_name", "email", "role", "locale",
                                                   "must_change_password", "totp_enabled", "last_seen_visible",
                                                   "privacy", "photo", "phone", "custom_status", "username_locked",
                                                   "username_changeable_at"}));
  EXPECT_EQ(me["id"], json::string(alice.id));
  auto& session = o["session"].as_object();
  EXPECT_EQ(keys_of(session), (std::vector<std::string>{"id", "device", "auth_method", "created_at", "last_used_at", "current"}));
  EXPECT_EQ(keys_of(session["device"].as_object()), (std::vector<std::string>{"id", "name", "platform", "app_version"}));

  // Proves that the token just answered works, apart from the one `person` holds.
  auto me_reply = http.get("v1/me", std::string(o["token"].as_string()));
  EXPECT_EQ(me_reply.status, 200);
  EXPECT_EQ(me_reply.json().at("username"), "alice");
}

// A device id is bound to an account: sent back by the same account it is kept, sent by another
// account it is replaced.
TEST_F(AuthTest, ADeviceKeepsItsIdWithTheSameAccountOnly) {
  Person alice = person("alice");
  Person bob = person("bob");
  auto first = http.post("v1/auth/login", login_body("username", "alice", alice.password)).json();
  const std::string device_id(first.at("session").at("device").at("id").as_string());

  json::object device{{"id", device_id}, {"name", "Test"}, {"platform", "linux"}, {"app_version", "0.5.0"}};
  auto again = http.post("v1/auth/login", login_body("username", "alice", alice.password, device)).json();
  EXPECT_EQ(again.at("session").at("device").at("id"), json::string(device_id));

  // Here the id comes only as a candidate in "known_ids", with no "id" field, and the service
  // still has to recognise it.
  json::object by_known{{"known_ids", json::array{device_id}}, {"name", "T"}, {"platform", "linux"}, {"app_version", "1"}};
  auto known = http.post("v1/auth/login", login_body("username", "alice", alice.password, by_known)).json();
  EXPECT_EQ(known.at("session").at("device").at("id"), json::string(device_id));

  // Bob sends the very device object that worked for Alice, so the account is the only thing that
  // can make the id differ.
  auto other = http.post("v1/auth/login", login_body("username", "bob", bob.password, device)).json();
  EXPECT_NE(other.at("session").at("device").at("id"), json::string(device_id));
}

TEST_F(AuthTest, RefusalsAreProblemRecords) {
  Person alice = person("alice");
  struct Case {
    std::string method, path, body, token;
    long status;
    std::string code;
  };
  // A wrong password and an unknown username expect the same code, so the answer does not tell
  // whether an account exists. The last rows for two-step verification rely on Alice not having
  // set it up. Every row is refused, which leaves her token valid for the rows after it.
  const std::vector<Case> cases = {
      {"POST", "v1/auth/login", R"({"username":"alice","password":"wrong"})", "", 401, "auth.invalid_credentials"},
      {"POST", "v1/auth/login", R"({"username":"nobody","password":"x"})", "", 401, "auth.invalid_credentials"},
      {"POST", "v1/auth/login", "{not json", "", 400, "request.invalid"},
      {"GET", "v1/me", "", "", 401, "auth.unauthenticated"},
      {"GET", "v1/me", "", "not-a-token", 401, "auth.unauthenticated"},
      {"GET", "v1/nothing/here", "", alice.token, 404, "request.not_found"},
      {"DELETE", "v1/me", "", alice.token, 405, "request.method_not_allowed"},
      {"PATCH", "v1/me", R"({"privacy":{"last_seen":"friends"}})", alice.token, 400, "user.privacy_invalid"},
      {"PATCH", "v1/me", R"({"locale":"fr"})", alice.token, 400, "user.locale_invalid"},
      {"POST", "v1/auth/password", R"({"current_password":"x","new_password":"long-enough"})", alice.token, 403,
       "password.current_wrong"},
      {"POST", "v1/me/delete", R"({"password":"x"})", alice.token, 403, "password.current_wrong"},
      {"POST", "v1/auth/totp/enable", R"({"code":"123456"})", alice.token, 400, "totp.not_started"},
      {"DELETE", "v1/auth/totp", R"({"code":"1","password":"x"})", alice.token, 400, "totp.not_enabled"},
      {"DELETE", "v1/auth/sessions/00000000-0000-4000-8000-000000000000", "", alice.token, 404, "session.not_found"},
  };
  for (const auto& c : cases) {
    // Names the row in any failure below, since all the rows share the same assertions.
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
    auto r = http.call(c.method, c.path, c.body, c.token);
    // A wrong status ends the whole test, so the rows after it are not tried; the softer checks
    // below let the loop go on.
    ASSERT_EQ(r.status, c.status) << r.body;
    auto o = r.json().as_object();
    EXPECT_EQ(keys_of(o), (std::vector<std::string>{"status", "code", "request_id"}));
    EXPECT_EQ(o["status"], c.status);
    EXPECT_EQ(o["code"], json::string(c.code));
    // The id in the body must equal the one the client helper recorded for this same reply, so a
    // fixed or stale id would fail.
    EXPECT_EQ(o["request_id"], json::string(r.request_id));
  }
}

TEST_F(AuthTest, TwoStepVerificationFromSetUpToSignIn) {
  Person alice = person("alice");
  auto setup = http.call("POST", "v1/auth/totp/setup", {}, alice.token);
  ASSERT_EQ(setup.status, 200) << setup.body;
  const std::string secret(setup.json().at("secret").as_string());
  EXPECT_NE(std::string(setup.json().at("otpauth_url").as_string()).find(secret), std::string::npos);

  // Codes are worked out from the model's clock, offset included, and read afresh at each use; the
  // system clock would give wrong codes once the offset is moved below.
  const auto now = [&] { return fake->with_world([](World& w) { return w.unix_now(); }); };
  // A failed try must not drop the pending secret, because the next call enables with the same
  // one.
  EXPECT_EQ(code_of(http.post("v1/auth/totp/enable", json::object{{"code", "000000x"}}, alice.token)), "auth.invalid_code");
  auto enabled = http.post("v1/auth/totp/enable", json::object{{"code", totp_code(secret, now())}}, alice.token);
  ASSERT_EQ(enabled.status, 200) << enabled.body;
  const auto codes = enabled.json().at("recovery_codes").as_array();
  // Fatal, because the first recovery code is read by index further down.
  ASSERT_EQ(codes.size(), 8u);
  EXPECT_EQ(http.get("v1/me", alice.token).json().at("totp_enabled"), true);

  // The password step now asks for the code.
  auto step = http.post("v1/auth/login", login_body("username", "alice", alice.password)).json().as_object();
  EXPECT_EQ(step["status"], "mfa_required");
  EXPECT_TRUE(step["token"].is_null());
  const std::string mfa(step["mfa_token"].as_string());

  // The wrong code must leave the mfa token usable: the next call sends the same token with a
  // right code and has to succeed.
  auto wrong = http.post("v1/auth/login/totp", json::object{{"mfa_token", mfa}, {"code", "999999"}});
  EXPECT_EQ(code_of(wrong), "auth.invalid_code");
  auto right = http.post("v1/auth/login/totp", json::object{{"mfa_token", mfa}, {"code", totp_code(secret, now())}});
  ASSERT_EQ(right.status, 200) << right.body;
  EXPECT_EQ(right.json().at("session").at("auth_method"), "password+totp");
  // An mfa token is good for one sign-in only.
  EXPECT_EQ(code_of(http.post("v1/auth/login/totp", json::object{{"mfa_token", mfa}, {"code", totp_code(secret, now())}})),
            "auth.mfa_token_invalid");

  // A recovery code works once.
  const std::string recovery(codes[0].as_string());
  // The empty text means no error code. The first pass signs in with the recovery code, the second
  // sends the same code again and must be refused. Each pass gets a new mfa token, so the refusal
  // can only come from the code.
  for (const std::string expected : {"", "auth.invalid_code"}) {
    auto s = http.post("v1/auth/login", login_body("username", "alice", alice.password)).json();
    auto r = http.post("v1/auth/login/totp", json::object{{"mfa_token", s.at("mfa_token")}, {"code", recovery}});
    EXPECT_EQ(code_of(r), expected);
  }

  // A code step that comes too late.
  auto late = http.post("v1/auth/login", login_body("username", "alice", alice.password)).json();
  // Moves the clock 301 seconds on after the mfa token was issued. The code sent next is computed
  // from the moved clock and so is current, which leaves the token's age as the reason for the
  // refusal.
  fake->with_world([](World& w) { return w.clock_offset = std::chrono::seconds(301); });
  auto expired = http.post("v1/auth/login/totp", json::object{{"mfa_token", late.at("mfa_token")}, {"code", totp_code(secret, now())}});
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(code_of(expired), "auth.mfa_token_invalid");
}

// Two ways of ending a session are told apart: one ended from another session answers
// "auth.session_revoked", one that logged itself out answers plain "auth.unauthenticated".
TEST_F(AuthTest, EndedSessionsAnswerTheirOwnCodes) {
  Person alice = person("alice");
  const std::string second = sign_in("alice", alice.password);

  auto list = http.get("v1/auth/sessions", alice.token).json().at("items").as_array();
  ASSERT_EQ(list.size(), 2u);
  std::string other_id;
  int current = 0;
  // Of the two sessions, exactly one must be flagged as the caller's own; the id of the other is
  // kept so that it can be ended from here.
  for (auto& s : list) {
    if (s.at("current").as_bool()) ++current;
    else other_id = std::string(s.at("id").as_string());
  }
  EXPECT_EQ(current, 1);

  EXPECT_EQ(http.call("DELETE", "v1/auth/sessions/" + other_id, {}, alice.token).status, 204);
  EXPECT_EQ(code_of(http.get("v1/me", second)), "auth.session_revoked");

  EXPECT_EQ(http.call("POST", "v1/auth/logout", {}, alice.token).status, 204);
  EXPECT_EQ(code_of(http.get("v1/me", alice.token)), "auth.unauthenticated");
}

TEST_F(AuthTest, AccountChangesAreStoredAndAnswered) {
  Person alice = person("alice");
  // "privacy" is merged, not replaced: only "find" is sent, and "last_seen" must still hold its
  // default "everyone" afterwards.
  auto r = http.call("PATCH", "v1/me", R"({"locale":"ar","privacy":{"find":"nobody"},"last_seen_visible":false})", alice.token);
  ASSERT_EQ(r.status, 200) << r.body;
  auto me = r.json().as_object();
  EXPECT_EQ(me["locale"], "ar");
  EXPECT_EQ(me["last_seen_visible"], false);
  EXPECT_EQ(me["privacy"].at("find"), "nobody");
  EXPECT_EQ(me["privacy"].at("last_seen"), "everyone");
  // A separate read shows that the change was stored and not just echoed in the answer to the
  // PATCH.
  EXPECT_EQ(http.get("v1/me", alice.token).json().at("locale"), "ar");

  // Password change, then the old password no longer signs in.
  EXPECT_EQ(code_of(http.post("v1/auth/password", json::object{{"current_password", alice.password}, {"new_password", "short"}}, alice.token)),
            "password.too_short");
  EXPECT_EQ(http.post("v1/auth/password", json::object{{"current_password", alice.password}, {"new_password", "a-new-password"}}, alice.token).status, 204);
  EXPECT_EQ(code_of(http.post("v1/auth/login", login_body("username", "alice", alice.password))), "auth.invalid_credentials");
  EXPECT_FALSE(sign_in("alice", "a-new-password").empty());
}

TEST_F(AuthTest, PasswordResetWithTheMailedCode) {
  Person alice = person("alice");
  EXPECT_EQ(http.post("v1/auth/password/forgot", json::object{{"email", "alice@example.com"}, {"locale", "en"}}).status, 204);
  // No account has this address, yet the answer is the same 204, so the route does not reveal who
  // is registered.
  EXPECT_EQ(http.post("v1/auth/password/forgot", json::object{{"email", "ghost@example.com"}, {"locale", "en"}}).status, 204);
  const auto code = fake->reset_code("alice@example.com");
  ASSERT_TRUE(code);
  // A wrong code must not use up the real one, which the next call still needs.
  EXPECT_EQ(code_of(http.post("v1/auth/password/reset", json::object{{"code", "x"}, {"email", "alice@example.com"}, {"new_password", "reset-password"}})),
            "auth.invalid_code");
  EXPECT_EQ(http.post("v1/auth/password/reset", json::object{{"code", *code}, {"email", "alice@example.com"}, {"new_password", "reset-password"}}).status, 204);
  // The reset signs every session out.
  EXPECT_EQ(code_of(http.get("v1/me", alice.token)), "auth.session_revoked");
  EXPECT_FALSE(sign_in("alice", "reset-password").empty());
}

TEST_F(AuthTest, SignUpFromEmailToSignedIn) {
  auto config = http.get("v1/signup/config").json().as_object();
  EXPECT_EQ(keys_of(config), (std::vector<std::string>{"mode", "waitlist", "open_until"}));

  ASSERT_EQ(http.post("v1/signup/email", json::object{{"email", "new@example.com"}, {"locale", "en"}}).status, 204);
  const auto code = fake->signup_code("new@example.com");
  ASSERT_TRUE(code);
  // The wrong try has to leave the mailed code valid, as the next call verifies with it.
  EXPECT_EQ(code_of(http.post("v1/signup/verify", json::object{{"code", "000"}, {"email", "new@example.com"}})), "signup.code_invalid");
  auto verified = http.post("v1/signup/verify", json::object{{"code", *code}, {"email", "new@example.com"}});
  ASSERT_EQ(verified.status, 200) << verified.body;
  const std::string token(verified.json().at("signup_token").as_string());

  json::object complete{{"signup_token", token}, {"username", "newbie"}, {"display_name", "New Person"},
                        {"password", "new-password"}, {"locale", "en"}, {"accept_terms", true},
                        {"device", json::object{{"name", "T"}, {"platform", "linux"}, {"app_version", "0.5.0"}}}};
  // The change is made on a copy, so `complete` stays good. The refused name must not spend the
  // sign-up token either, since the next call sends the same one.
  json::object bad_name = complete;
  bad_name["username"] = "No Spaces";
  EXPECT_EQ(code_of(http.post("v1/signup/complete", bad_name)), "user.username_invalid");
  auto done = http.post("v1/signup/complete", complete);
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.json().at("status"), "ok");
  // The completing request carries no address; it has to come from what the sign-up token was
  // issued for.
  EXPECT_EQ(done.json().at("user").at("email"), "new@example.com");
  // Sending the same request again shows that a finished sign-up spends its token.
  EXPECT_EQ(code_of(http.post("v1/signup/complete", complete)), "signup.token_invalid");
  EXPECT_EQ(code_of(http.post("v1/signup/email", json::object{{"email", "new@example.com"}, {"locale", "en"}})), "signup.email_taken");
}

TEST_F(AuthTest, InvitesAreMadeUsedAndTakenBack) {
  Person alice = person("alice");
  // The mode is switched in the model before the first request, so an address without an invite is
  // refused.
  fake->with_world([](World& w) { return w.signup.mode = "invite"; });
  EXPECT_EQ(code_of(http.post("v1/signup/email", json::object{{"email", "x@example.com"}, {"locale", "en"}})), "signup.invite_invalid");

  auto made = http.call("POST", "v1/me/invites", {}, alice.token);
  ASSERT_EQ(made.status, 201) << made.body;
  const std::string invite(made.json().at("code").as_string());
  auto spare = http.call("POST", "v1/me/invites", {}, alice.token).json();
  auto state = http.get("v1/me/invites", alice.token).json().as_object();
  EXPECT_EQ(keys_of(state), (std::vector<std::string>{"left", "frozen", "codes"}));
  // An account starts with 5 invites; the two made above leave 3.
  EXPECT_EQ(state["left"], 3);
  EXPECT_EQ(state["codes"].as_array().size(), 2u);

  ASSERT_EQ(http.post("v1/signup/email", json::object{{"email", "x@example.com"}, {"invite_code", invite}, {"locale", "en"}}).status, 204);
  auto token = http.post("v1/signup/verify", json::object{{"code", *fake->signup_code("x@example.com")}, {"email", "x@example.com"}}).json().at("signup_token");
  // No "device" is sent this time, and the sign-up has to go through without it.
  json::object complete{{"signup_token", token}, {"username", "invited"}, {"display_name", "Invited"},
                        {"password", "invited-password"}, {"locale", "en"}, {"accept_terms", true}};
  ASSERT_EQ(http.post("v1/signup/complete", complete).status, 200);

  auto codes = http.get("v1/me/invites", alice.token).json().at("codes").as_array();
  // Relies on the codes being listed in the order they were made: the used invite first, the spare
  // second.
  EXPECT_EQ(codes[0].at("used_by").at("username"), "invited");
  EXPECT_EQ(code_of(http.call("DELETE", "v1/me/invites/" + invite, {}, alice.token)), "invites.used");
  EXPECT_EQ(http.call("DELETE", "v1/me/invites/" + std::string(spare.at("code").as_string()), {}, alice.token).status, 204);
  // Taking back the unused spare returns it to the allowance, 3 + 1 = 4, while the used one stays
  // spent.
  EXPECT_EQ(http.get("v1/me/invites", alice.token).json().at("left"), 4);

  // With 4 invites still left, the refusal can only come from the frozen flag and not from an
  // empty allowance.
  fake->with_world([&](World& w) { return w.account(alice.id)->invites_frozen = true; });
  EXPECT_EQ(code_of(http.call("POST", "v1/me/invites", {}, alice.token)), "invites.frozen");
}

TEST_F(AuthTest, DeletingTheAccountEndsItsSessions) {
  Person alice = person("alice");
  EXPECT_EQ(http.post("v1/me/delete", json::object{{"password", alice.password}}, alice.token).status, 204);
  EXPECT_EQ(code_of(http.get("v1/me", alice.token)), "auth.session_revoked");
  // The right password is sent, yet the answer matches that for an unknown user, so a deleted
  // account cannot be told from one that never was.
  EXPECT_EQ(code_of(http.post("v1/auth/login", login_body("username", "alice", alice.password))), "auth.invalid_credentials");
}

}  // namespace
}  // namespace vy::testing::fake
