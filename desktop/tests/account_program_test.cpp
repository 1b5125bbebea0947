// The account commands through the real program's bridge, against the fake service
// over TLS, with a real Secret Service (run inside a private keyring session): the
// argument forms, the sign-up token kept by the program, and each area's main path.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fake_service/fake_service.h"
#include "fake_service/totp.h"
#include "program_driver.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using vy::desktop::testing::DrivenProgram;

// The program's environment in the caller's D-Bus session (the keyring's), trusting
// the fake service's certificate.
std::vector<std::string> account_env(const vy::testing::TempDir& home, const fs::path& ca_bundle) {
  auto env = vy::desktop::testing::program_env(home);
  // OpenSSL's default certificate lookup honours this variable, so the fake service's certificate
  // is accepted without changing the system's store.
  env.push_back("SSL_CERT_FILE=" + ca_bundle.string());
  return env;
}

bool can_run() {
  // The Secret Service is reached over the caller's session bus, so its address must already be in
  // the environment.
  return vy::desktop::testing::can_run_program() && std::getenv("DBUS_SESSION_BUS_ADDRESS");
}

// Builds an answer in the shape invoke_all returns, so that one comparison covers both the flag
// and the value.
json::value ok(json::value v) { return json::object{{"ok", true}, {"value", std::move(v)}}; }
// Matches only an error whose request_id is null, as the client's own refusals here have. Errors
// that come from the service are compared through code_of, which ignores that field.
json::value failed(std::string_view code) {
  return json::object{{"ok", false}, {"value", json::object{{"code", code}, {"request_id", nullptr}}}};
}
// Gives an empty string for a plain text or an object without a code, so a different kind of
// answer shows up as a mismatch and not as an exception.
std::string code_of(const json::value& answer) {
  const auto& v = answer.as_object().at("value");
  return v.is_object() && v.as_object().contains("code") ? std::string(v.at("code").as_string()) : "";
}
// A shell argument error: a plain text naming the argument, never a {code} object.
bool argument_error(const json::value& answer, std::string_view key) {
  const auto& o = answer.as_object();
  return !o.at("ok").as_bool() && o.at("value").is_string() &&
         std::string(o.at("value").as_string()).find(key) != std::string::npos;
}

// Whole seconds since the Unix epoch, the clock that time-based one-time codes are counted from.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(AccountProgram, SignUpThenManageTheAccount) {
  if (!can_run()) GTEST_SKIP() << "no X display, D-Bus session or WebKitWebDriver";
  vy::testing::fake::FakeService fake;
  vy::testing::TempDir home;
  fs::create_directories(home / "config" / "dod.oz.aridura");
  // The program has to find the fake service's address at start, so this is written before
  // DrivenProgram is built.
  std::ofstream(home / "config" / "dod.oz.aridura" / "server.json")
      << json::serialize(json::object{{"server_url", fake.api_url()}});
  DrivenProgram program(VY_DESKTOP_PROGRAM, account_env(home, fake.ca_bundle()));
  ASSERT_FALSE(program.session().empty()) << program.failure();

  // Signed out: the requests without a token work, the others refuse.
  auto a = program.invoke_all(json::parse(R"([
      ["signup_config", {}],
      ["signup_email", {"email": " new@example.com ", "inviteCode": null, "locale": "en"}],
      ["signup_email", {"email": "other@example.com", "locale": {"ar": null}}],
      ["signup_email", {"email": "third@example.com", "locale": "fr"}],
      ["signup_complete", {"username": "newbie", "displayName": "N", "password": "long enough pw", "locale": "en"}],
      ["signup_waitlist", {"email": "w@example.com"}],
      ["security_sessions", {}],
      ["auth_change_password", {"new": "whatever-1"}],
      ["my_invites", {}]
    ])").as_array());
  EXPECT_EQ(a[0], ok(json::parse(R"({"mode":"open","waitlist":true,"open_until":null})")));
  EXPECT_EQ(a[1], ok(nullptr));
  // The locale may also be given as an object with the language as its key, here {"ar": null}; the
  // plain "en" before it works as well.
  EXPECT_EQ(a[2], ok(nullptr));
  EXPECT_TRUE(argument_error(a[3], "locale")) << a[3];
  // Completing a sign-up before any code was verified is refused, although all its arguments are
  // well formed.
  EXPECT_EQ(a[4], failed("client.wrong_state"));
  EXPECT_EQ(a[5], ok(nullptr));
  EXPECT_EQ(a[6], failed("client.wrong_state"));
  EXPECT_EQ(a[7], failed("client.wrong_state"));
  EXPECT_EQ(a[8], failed("client.wrong_state"));
  // The refused locale stopped the call before the service made a code for that address.
  EXPECT_FALSE(fake->signup_code("third@example.com"));

  // The token stays in the program between verification and completion.
  const auto code = fake->signup_code("new@example.com");
  ASSERT_TRUE(code);
  // The spaces around the code are accepted too. The answer is null, so the page gets no token to
  // pass on.
  EXPECT_EQ(program.invoke("signup_verify", {{"email", "new@example.com"}, {"code", " " + *code + " "}}), ok(nullptr));
  // The call that was refused in the first batch now works, with no token among its arguments. "
  // Newbie " becomes the user name "newbie".
  auto signed_up = program.invoke(
      "signup_complete", {{"username", " Newbie "}, {"displayName", "New"}, {"password", "long enough pw"}, {"locale", "en"}});
  ASSERT_TRUE(signed_up.at("ok").as_bool()) << signed_up;
  EXPECT_EQ(signed_up.at("value").at("kind"), json::value("signed_in"));
  EXPECT_EQ(signed_up.at("value").at("me").at("username"), json::value("newbie"));

  // Signed in: sessions, two-step set-up, invites.
  auto b = program.invoke_all(json::parse(R"([
      ["security_sessions", {}],
      ["totp_setup", {}],
      ["create_invite", {}],
      ["revoke_invite", {"code": " .. "}],
      ["security_revoke", {"sessionId": "0B8F3C1E7D2A4E5B9C6D1A2B3C4D5E6F"}],
      ["security_revoke", {"sessionId": "not-a-uuid"}],
      ["auth_change_password", {"current": null, "new": "another long pw"}]
    ])").as_array());
  ASSERT_TRUE(b[0].at("ok").as_bool()) << b[0];
  ASSERT_EQ(b[0].at("value").as_array().size(), 1u);
  EXPECT_EQ(b[0].at("value").at(0).at("current"), json::value(true));
  ASSERT_TRUE(b[1].at("ok").as_bool()) << b[1];
  // Exactly two fields, the secret and the QR image, so anything else the service might send along
  // doesn't reach the page.
  EXPECT_EQ(b[1].at("value").as_object().size(), 2u);
  EXPECT_TRUE(std::string(b[1].at("value").at("qr_data_uri").as_string()).starts_with("data:image/svg+xml;base64,"));
  ASSERT_TRUE(b[2].at("ok").as_bool()) << b[2];
  EXPECT_EQ(code_of(b[3]), "invites.code_invalid");
  // An identifier in capitals without hyphens is accepted as a UUID and sent on; the service then
  // finds no such session. "not-a-uuid" is already refused as an argument.
  EXPECT_EQ(code_of(b[4]), "session.not_found");
  EXPECT_TRUE(argument_error(b[5], "sessionId")) << b[5];
  EXPECT_EQ(b[6], failed("client.wrong_state"));  // no kept password after a sign-up
  // The request log shows the form that was sent: 0B8F3C1E7D2A... went out in lower case with
  // hyphens.
  bool hyphenated = false;
  for (const auto& r : fake->requests())
    hyphenated |= r.method == "DELETE" && r.path == "v1/auth/sessions/0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f";
  EXPECT_TRUE(hyphenated);

  const std::string secret(b[1].at("value").at("secret").as_string());
  const std::string invite(b[2].at("value").at("code").as_string());
  // Computed right before it's used, because the code changes with time.
  const std::string totp = vy::testing::fake::totp_code(secret, unix_now());
  // The code is sent in two groups, as 123 456 would be typed for 123456, and must be accepted
  // with the space.
  auto c = program.invoke_all(json::array{
      json::array{"totp_enable", json::object{{"code", totp.substr(0, 3) + " " + totp.substr(3)}}},
      json::array{"revoke_invite", json::object{{"code", invite}}},
  });
  ASSERT_TRUE(c[0].at("ok").as_bool()) << c[0];
  EXPECT_EQ(c[0].at("value").as_array().size(), 8u);
  EXPECT_EQ(c[1], ok(nullptr));
  auto invites = program.invoke("my_invites", {});
  ASSERT_TRUE(invites.at("ok").as_bool()) << invites;
  // The invite made earlier was revoked, so the list of codes is empty again.
  EXPECT_EQ(invites.at("value"), json::parse(R"({"left":5,"frozen":false,"codes":[]})"));

  // Earlier, a null current password was refused for want of a kept one; given explicitly, the
  // change goes through and two-step sign-in stays on.
  auto changed = program.invoke("auth_change_password", {{"current", "long enough pw"}, {"new", "another long pw"}});
  ASSERT_TRUE(changed.at("ok").as_bool()) << changed;
  EXPECT_EQ(changed.at("value").at("me").at("totp_enabled"), json::value(true));
  // One of the eight recovery codes from totp_enable stands in for a generated code. The new
  // password beside it also confirms that the change took effect.
  const std::string recovery(c[0].at("value").at(0).as_string());
  EXPECT_EQ(program.invoke("totp_disable", {{"password", "another long pw"}, {"code", recovery}}), ok(nullptr));

  // Recovery of a lost password, while signed in: the session stays.
  EXPECT_EQ(program.invoke("password_forgot", {{"email", " NEW@example.com"}, {"locale", "ar"}}), ok(nullptr));
  const auto reset = fake->reset_code("new@example.com");
  ASSERT_TRUE(reset);
  // Only a wrong code is tried, and the refusal carries the service's own code.
  auto wrong = program.invoke("password_reset", {{"email", "new@example.com"}, {"code", "x"}, {"newPassword", "p"}});
  EXPECT_EQ(code_of(wrong), "auth.invalid_code");
}

}  // namespace
