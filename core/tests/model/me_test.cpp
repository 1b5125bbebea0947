/*
 * Covers the signed-in account record and the locale argument. A builder makes the smallest valid
 * account text, and tests append members to it or swap one piece before handing it to parse_me.
 * Results are checked by field and by the written JSON, and one record filled in by code is
 * written and read back for equality. The locale test instead parses the text first and passes the
 * resulting value on.
 */
#include "model/me.h"

#include <gtest/gtest.h>

namespace murmelo::core {
namespace {

constexpr std::string_view kId = "0b0c59c1-9a3c-4b43-9c6b-bd4cf1c1e2a1";

// Ends with the brace in place; extra is raw member text without a leading comma. Since the
// required keys are already there, passing one of them again makes a duplicate, which is how the
// "username" row below gets its failure.
std::string me_with(std::string_view extra) {
  std::string text = R"({"id":")" + std::string(kId) +
                     R"(","username":"ana","display_name":"Ana","role":"member","locale":"en",)"
                     R"("must_change_password":false,"totp_enabled":true)";
  if (!extra.empty()) text += "," + std::string(extra);
  return text + "}";
}

TEST(MeTest, TheSevenRequiredKeysAloneReadWithEverythingElseEmpty) {
  auto me = parse_me(me_with(""));
  ASSERT_TRUE(me) << me.error().describe();
  EXPECT_EQ(me->id.to_string(), kId);
  EXPECT_TRUE(me->totp_enabled);
  EXPECT_FALSE(me->email || me->privacy || me->photo || me->phone || me->custom_status ||
               me->username_changeable_at);
  // A plain flag and not an optional, so absent reads as false and an explicit null is refused in
  // the next test.
  EXPECT_FALSE(me->last_seen_visible);
  EXPECT_FALSE(me->username_locked);
  EXPECT_EQ(json::write_text(*me),
            R"({"id":"0b0c59c1-9a3c-4b43-9c6b-bd4cf1c1e2a1","username":"ana","display_name":"Ana",)"
            R"("email":null,"role":"member","locale":"en","must_change_password":false,)"
            R"("totp_enabled":true,"last_seen_visible":false,"privacy":null,"photo":null,)"
            R"("phone":null,"custom_status":null,"username_locked":false,"username_changeable_at":null})");
}

TEST(MeTest, ReadingRules) {
  struct Case {
    std::string extra;
    bool ok;
  };
  // Privacy may be null but not partial, and "friends" is not a known audience. A photo needs a
  // valid UUID and updated_at. The unknown key avatar is skipped, yet its value must still be well
  // formed: the second avatar row leaves its array unclosed and fails.
  const Case cases[] = {
      {R"("last_seen_visible":null)", false},
      {R"("privacy":null)", true},
      {R"("privacy":{"last_seen":"everyone"})", false},
      {R"("privacy":{"last_seen":"friends","photo":"everyone","phone":"everyone","find":"everyone","messages":"everyone"})", false},
      {R"("photo":{"id":"1","updated_at":"2026-01-01T00:00:00Z"})", false},
      {R"("photo":{"id":"0b0c59c1-9a3c-4b43-9c6b-bd4cf1c1e2a1"})", false},
      {R"("avatar":{"a":[1,2]})", true},
      {R"("avatar":{"a":[1,2})", false},
      {R"("username":"again")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    EXPECT_EQ(parse_me(me_with(c.extra)).has_value(), c.ok);
  }
}

TEST(MeTest, EnumerationsAndTheirCatchAll) {
  struct Case {
    std::string_view from, to;
    bool ok;
  };
  // Role and locale differ: an unknown role text becomes other, while an unknown locale, even "EN"
  // in capitals, fails the record. Both accept the object form with one key and a null value.
  const Case cases[] = {
      {R"("role":"member")", R"("role":"owner")", true},     // unknown role: other
      {R"("role":"member")", R"("role":null)", false},
      {R"("role":"member")", R"("role":{"admin":null})", true},
      {R"("locale":"en")", R"("locale":"fr")", false},
      {R"("locale":"en")", R"("locale":"EN")", false},
      {R"("locale":"en")", R"("locale":null)", false},
      {R"("locale":"en")", R"("locale":{"ar":null})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    std::string text = me_with("");
    // Every from text must occur in me_with's output exactly as spelled, because replace throws
    // std::out_of_range when find returns npos. Change both together.
    text.replace(text.find(c.from), c.from.size(), c.to);
    auto me = parse_me(text);
    ASSERT_EQ(me.has_value(), c.ok);
  }
  std::string owner = me_with("");
  // 15 is the length of the replaced member: 6 for the quoted key, 1 for the colon, 8 for the
  // quoted value.
  owner.replace(owner.find(R"("role":"member")"), 15, R"("role":"owner")");
  auto me = parse_me(owner);
  ASSERT_TRUE(me);
  EXPECT_EQ(me->role, AccountRole::other);
  EXPECT_NE(json::write_text(*me).find(R"("role":"other")"), std::string::npos);
}

TEST(MeTest, CustomStatusLeavesAbsentMembersOut) {
  auto empty = parse_me(me_with(R"("custom_status":{})"));
  ASSERT_TRUE(empty);
  // An empty object is a status that is present with nothing in it, not the same as none. It is
  // written as {} again, whereas absent members of the account itself are written as null.
  ASSERT_TRUE(empty->custom_status);
  EXPECT_NE(json::write_text(*empty).find(R"("custom_status":{})"), std::string::npos);
  // A null text inside the status counts as absent, so it is dropped on writing.
  auto emoji = parse_me(me_with(R"("custom_status":{"text":null,"emoji":"x"})"));
  ASSERT_TRUE(emoji);
  EXPECT_FALSE(emoji->custom_status->text);
  EXPECT_NE(json::write_text(*emoji).find(R"("custom_status":{"emoji":"x"})"), std::string::npos);
}

TEST(MeTest, AWrittenRecordReadsBackEqual) {
  // Fields are set to values unlike the defaults, so one lost on the way would break the equality.
  // The quotes in the display name test escaping, and neighbouring privacy audiences differ so
  // that a shifted value shows. Phone stays empty to cover none.
  Me me;
  me.id = *Uuid::parse(kId);
  me.username = "ana";
  me.display_name = "Ana \"A\"";
  me.email = "ana@example.test";
  me.role = AccountRole::auditor;
  me.locale = Locale::ar;
  me.privacy = Privacy{Audience::contacts, Audience::nobody, Audience::everyone, Audience::contacts,
                       Audience::nobody};
  me.photo = Photo{*Uuid::parse(kId), "2026-01-01T00:00:00Z"};
  me.custom_status = CustomStatus{"x", std::nullopt, "2026-02-01T00:00:00Z"};
  me.username_locked = true;
  auto back = parse_me(json::write_text(me));
  ASSERT_TRUE(back) << back.error().describe();
  EXPECT_EQ(*back, me);
  // The array form of the stored rules reads like the object.
  auto array = parse_me(R"([")" + std::string(kId) + R"(","ana","Ana",null,"member","en",false,false])");
  // The eight values end at totp_enabled, the last required field; the seven after it take their
  // defaults.
  ASSERT_TRUE(array) << array.error().describe();
  EXPECT_EQ(array->username, "ana");
}

TEST(MeTest, LocaleArgument) {
  struct Case {
    std::string_view json;
    std::optional<Locale> want;
  };
  const Case cases[] = {
      {R"("en")", Locale::en},         {R"({"en":null})", Locale::en}, {R"({"ar":null})", Locale::ar},
      {R"({"en":null,"ar":null})", {}}, {R"({})", {}},                  {R"("En")", {}},
      {"1", {}},                        {"null", {}},                   {R"({"en":1})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // The text must parse in all rows, so a refusal comes from read_locale_argument and not from
    // bad JSON.
    auto value = json::parse(c.json);
    ASSERT_TRUE(value);
    auto locale = read_locale_argument(*value);
    ASSERT_EQ(locale.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ(*locale, *c.want);
    }
  }
}

}  // namespace
}  // namespace murmelo::core
