/*
 * Checks how users and members are read from stored JSON, how they are written back, and what
 * clone_user_into copies between two users. The builders produce a valid record with optional
 * extra members, and a test then appends to that text or replaces a piece of it so that one detail
 * decides the result. read_user and read_member both parse under json::Rules::stored, where a
 * repeated key is an error and an unknown key is skipped.
 */
#include "model/users.h"

#include <gtest/gtest.h>

namespace murmelo::core {
namespace {

// Has no closing brace: user_with adds it after the extra members, and the written form is checked
// with this text as its beginning.
constexpr std::string_view kUser =
    R"({"id":"5f0e1c2d-3b4a-4c5d-8e6f-7a8b9c0d1e2f","username":"bo","display_name":"Bo","status":"active")";

std::string user_with(std::string_view extra) {
  return std::string(kUser) + (extra.empty() ? "" : ",") + std::string(extra) + "}";
}

// With no extra members the text ends in 4}, which the reading rules search for to swap the
// number.
std::string member_with(std::string_view extra) {
  return R"({"user":)" + user_with("") + R"(,"role":"member","last_read_seq":4)" +
         (extra.empty() ? "" : ",") + std::string(extra) + "}";
}

json::Result<User> read_user(std::string_view text) {
  return json::read_text<User>(text, json::Rules::stored);
}
json::Result<Member> read_member(std::string_view text) {
  return json::read_text<Member>(text, json::Rules::stored);
}

TEST(UserTest, TheFourRequiredKeysAloneAndTheWrittenForm) {
  auto user = read_user(user_with(""));
  ASSERT_TRUE(user) << user.error().describe();
  EXPECT_FALSE(user->last_seen || user->last_seen_at || user->photo || user->custom_status || user->phone);
  EXPECT_FALSE(user->deleted);
  // Absent optional fields are written as null, while deleted appears only when it is true.
  EXPECT_EQ(json::write_text(*user),
            std::string(kUser) +
                R"(,"last_seen":null,"last_seen_at":null,"photo":null,"custom_status":null,"phone":null})");

  auto deleted = read_user(user_with(R"("deleted":true)"));
  ASSERT_TRUE(deleted);
  const std::string written = json::write_text(*deleted);
  EXPECT_TRUE(written.ends_with(R"("phone":null,"deleted":true})")) << written;
}

TEST(UserTest, ReadingRules) {
  struct Case {
    std::string extra;
    bool ok;
  };
  // Each extra follows a complete user, so the username row fails as a repeated key. The content
  // of the unknown bio is skipped, but its syntax still counts: the last row closes the list [1,2
  // with a brace.
  const Case cases[] = {
      {R"("deleted":null)", false},
      {R"("status":"deleted")", false},  // replaces nothing: a second status key
      {R"("last_seen":null)", true},
      {R"("last_seen":"today")", false},
      {R"("last_seen":{"never":null})", true},
      {R"("username":"again")", false},
      {R"("bio":{"a":[1,2]})", true},
      {R"("bio":{"a":[1,2})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    EXPECT_EQ(read_user(user_with(c.extra)).has_value(), c.ok);
  }
  for (std::string_view status : {R"("deleted")", R"("Active")", "null"}) {
    std::string text = user_with("");
    // Replaces the 8 characters of "active", quotes included, so the status key stays single and
    // its value alone decides.
    text.replace(text.find(R"("active")"), 8, status);
    EXPECT_FALSE(read_user(text)) << status;
  }
  // A status may also be an object whose one key is the name and whose value is null.
  std::string disabled = user_with("");
  disabled.replace(disabled.find(R"("active")"), 8, R"({"disabled":null})");
  auto u = read_user(disabled);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->status, UserStatus::disabled);
}

TEST(UserTest, ArrayForm) {
  auto four = read_user(R"(["5f0e1c2d-3b4a-4c5d-8e6f-7a8b9c0d1e2f","bo","Bo","active"])");
  ASSERT_TRUE(four) << four.error().describe();
  EXPECT_EQ(four->display_name, "Bo");
  // The written form has ten fields, and ten values would fill them; the eleventh has no place to
  // go.
  EXPECT_FALSE(read_user(
      R"(["5f0e1c2d-3b4a-4c5d-8e6f-7a8b9c0d1e2f","bo","Bo","active",null,null,null,null,null,false,1])"));
}

TEST(MemberTest, ReadingRules) {
  struct Case {
    std::string json;
    bool ok;
  };
  // Replacing one character at the 4 of 4} leaves the closing brace in place. 12.0 and 1e3 are
  // whole in value but not written as integers, and 9223372036854775808 is 2^63, one more than a
  // signed 64-bit integer holds.
  const Case cases[] = {
      {member_with(""), true},
      {member_with(R"("admin":null)"), false},
      {R"({"user":null,"role":"member","last_read_seq":1})", false},
      {member_with("").replace(member_with("").find(R"("role":"member")"), 15, R"("role":"admin")"), false},
      {member_with("").replace(member_with("").find("4}"), 1, "12.0"), false},
      {member_with("").replace(member_with("").find("4}"), 1, "1e3"), false},
      {member_with("").replace(member_with("").find("4}"), 1, R"("12")"), false},
      {member_with("").replace(member_with("").find("4}"), 1, "-1"), true},
      {member_with("").replace(member_with("").find("4}"), 1, "9223372036854775808"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(read_member(c.json).has_value(), c.ok);
  }
}

TEST(MemberTest, AnAdminWhoIsNotTheOwnerAndTheWrittenForm) {
  // Being an admin is a flag beside the role; "admin" as a role name is refused in the reading
  // rules above.
  auto m = read_member(member_with(R"("admin":true)"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->role, MemberRole::member);
  EXPECT_TRUE(m->admin);
  const std::string written = json::write_text(*m);
  EXPECT_TRUE(written.ends_with(R"("role":"member","last_read_seq":4,"admin":true,"restricted_until":null})"))
      << written;
  auto back = read_member(written);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *m);
  // The member list of a conversation: [] is empty, null fails.
  EXPECT_TRUE(json::read_text<std::vector<Member>>("[]", json::Rules::stored).value().empty());
  EXPECT_FALSE(json::read_text<std::vector<Member>>("null", json::Rules::stored));
}

TEST(UserTest, AProfileUpdateLeavesPresenceAndPhoneAlone) {
  User cached = read_user(user_with(R"("last_seen":"recently","last_seen_at":"t","phone":"+1")")).value();
  User update = read_user(user_with(R"("last_seen":"never","phone":"+2","deleted":true)")).value();
  update.display_name = "Bo B.";
  update.custom_status = CustomStatus{"x", {}, {}};
  // The target comes first. The update carries no last_seen_at, so copying the whole user would
  // clear the cached "t" as well as overwrite last_seen and phone.
  clone_user_into(cached, update);
  EXPECT_EQ(cached.display_name, "Bo B.");
  EXPECT_TRUE(cached.deleted);
  EXPECT_EQ(cached.custom_status, update.custom_status);
  EXPECT_EQ(cached.last_seen, LastSeen::recently);
  EXPECT_EQ(cached.last_seen_at, "t");
  EXPECT_EQ(cached.phone, "+1");
}

}  // namespace
}  // namespace murmelo::core
