// The sign-in answer's reader, the login's normalisation, the code's white space and
// the privacy change argument: pure data handling.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "auth/account_settings.h"
#include "text/unicode_text.h"
#include "auth/login.h"

namespace murmelo::core {
namespace {

// Raw JSON for one user, spliced into the first test's answer. These seven members satisfy the
// reader; the user with just an id in the refusal test does not.
constexpr std::string_view kMe =
    R"({"id":"10000000-0000-0000-0000-000000000001","username":"ann","display_name":"Ann","role":"member",)"
    R"("locale":"en","must_change_password":false,"totp_enabled":false})";

// An object is read by member name and an array by position, where the fifth element is the mfa
// token. An unknown member such as extra is skipped, and an absent session reads as unset.
TEST(LoginResponse, ReadsTheAnswersThatTheServiceSends) {
  auto ok = parse_login_response(std::string(R"({"status":"ok","token":"t1","user":)") + std::string(kMe) +
                                 R"(,"mfa_token":null,"extra":{"a":[1]}})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, LoginStatus::ok);
  EXPECT_EQ(ok->token->view(), "t1");
  EXPECT_FALSE(ok->session);
  EXPECT_EQ(ok->user->username, "ann");

  auto array = parse_login_response(R"(["mfa_required", null, null, null, "m1"])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->status, LoginStatus::mfa_required);
  EXPECT_EQ(array->mfa_token->view(), "m1");
}

// Each text breaks one rule: unknown status, no status, repeated member, token of the wrong type,
// text after the closing brace, malformed id, incomplete user. One such fault refuses the whole
// answer.
TEST(LoginResponse, RefusesWhatIsNotOne) {
  for (const char* text : {
           R"({"status":"locked"})",
           R"({"token":"t"})",
           R"({"status":"ok","status":"ok"})",
           R"({"status":"ok","token":5})",
           R"({"status":"ok"} x)",
           R"({"status":"ok","session":{"id":"not-a-uuid"}})",
           R"({"status":"ok","user":{"id":"10000000-0000-0000-0000-000000000001"}})",
       }) {
    EXPECT_FALSE(parse_login_response(text)) << text;
  }
}

TEST(SignInBody, NormalisesTheLoginAndKeepsThePassword) {
  struct Case {
    const char* login;
    const char* key;
    const char* sent;
  };
  // An @, even alone or last, picks the email member; without one, and for empty text, it is
  // username. Lower-casing may lengthen the text: U+0130 becomes i followed by U+0307.
  const Case cases[] = {
      {"  Ann@Example.COM\t\n", "email", "ann@example.com"},
      {"Bob", "username", "bob"},
      {"@", "email", "@"},
      {"bob@", "email", "bob@"},
      {"", "username", ""},
      {"\u3000\u00C9MILE\u2029", "username", "\u00E9mile"},  // ideographic space, paragraph separator
      {"\u0130STANBUL", "username", "i\u0307stanbul"},       // full lower-casing
  };
  DeviceDescriptor device{std::nullopt, {}, "Desk", DevicePlatform::linux, "0.5.0"};
  for (const auto& c : cases) {
    SecretText body = sign_in_body(c.login, "  pass word ", device);
    auto v = boost::json::parse(body.view()).as_object();
    // The three are the login key, password and device, so a body carrying both email and username
    // would fail here.
    EXPECT_EQ(v.size(), 3u) << c.login;
    EXPECT_EQ(v.at(c.key), boost::json::value(c.sent)) << c.login;
    EXPECT_EQ(v.at("password"), boost::json::value("  pass word "));
  }
  // Without a device id or earlier ids the device object has exactly three keys.
  EXPECT_EQ(std::string(sign_in_body("bob", "p", device).view()),
            R"({"username":"bob","password":"p","device":{"name":"Desk","platform":"linux","app_version":"0.5.0"}})");
}

TEST(CodeText, LosesEveryWhiteSpaceCharacterAndNothingElse) {
  EXPECT_EQ(unicode::remove_white_space("123 456\n"), "123456");
  EXPECT_EQ(unicode::remove_white_space("\t1\u00A02\u20283"), "123");
  EXPECT_EQ(unicode::remove_white_space("\u0661\u0662\u0663"), "\u0661\u0662\u0663");  // Arabic-Indic digits stay
  EXPECT_EQ(unicode::remove_white_space("ab-cd"), "ab-cd");
}

TEST(PrivacyChangeArgument, ReadsObjectsAndArraysIntoTheSentBody) {
  struct Case {
    const char* argument;
    const char* body;
  };
  // Null and unknown members drop out, so a change may be empty yet valid. In an array, index 0 is
  // last_seen and index 3 is find. The object {"nobody":null} means the same as the string
  // "nobody".
  const Case cases[] = {
      {R"({"last_seen":"contacts"})", R"({"privacy":{"last_seen":"contacts"}})"},
      {R"({"phone":null,"find":"nobody"})", R"({"privacy":{"find":"nobody"}})"},
      {R"({})", R"({"privacy":{}})"},
      {R"({"colour":1})", R"({"privacy":{}})"},
      {R"(["everyone",null,null,"contacts"])", R"({"privacy":{"last_seen":"everyone","find":"contacts"}})"},
      {R"({"messages":{"nobody":null}})", R"({"privacy":{"messages":"nobody"}})"},
  };
  for (const auto& c : cases) {
    auto change = read_privacy_change(boost::json::parse(c.argument));
    ASSERT_TRUE(change) << c.argument;
    MeChange me;
    me.privacy = *change;
    EXPECT_EQ(me_change_body(me), c.body) << c.argument;
  }
  // An unknown member name is ignored above, but an unknown value refuses the change, and values
  // are case-sensitive.
  for (const char* bad : {R"(["everyone",null,null,null,null,null])", R"({"photo":"friends"})", "null", R"("x")",
                          R"({"find":"Everyone"})"}) {
    EXPECT_FALSE(read_privacy_change(boost::json::parse(bad))) << bad;
  }
}

// The setters run in another order than the expected text, so the writer fixes the order. A false
// last_seen_visible is still sent: being set decides, not the value.
TEST(MeChangeBody, HoldsOnlyTheSetMembersInOrder) {
  MeChange change;
  change.phone = "+1";
  change.locale = Locale::ar;
  change.last_seen_visible = false;
  change.display_name = "Ann";
  EXPECT_EQ(me_change_body(change), R"({"display_name":"Ann","locale":"ar","last_seen_visible":false,"phone":"+1"})");
  EXPECT_EQ(me_change_body(MeChange{}), "{}");
}

}  // namespace
}  // namespace murmelo::core
