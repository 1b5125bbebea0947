/*
 * Tests the two conversation records, the summary and the fuller one with its member list. Inputs
 * are built from constant heads that hold the required keys and stop before the closing brace, so
 * a test adds just the members it is about. Reads go through the stored rules, and results are
 * checked by field, by the key named in the error, or by the exact text written back.
 */
#include "model/conversation.h"

#include <gtest/gtest.h>

namespace murmelo::core {
namespace {

template <class T>
json::Result<T> read(std::string_view text) {
  return json::read_text<T>(text, json::Rules::stored);
}

// Left open on purpose, with no closing brace; summary_with adds it. The six keys here are the
// ones a summary cannot do without.
constexpr std::string_view kSummaryHead =
    R"({"id":"00000000-0000-4000-8000-0000000000c1","kind":"group","last_seq":5,"last_read_seq":4,"unread_count":1,"muted":false)";

// The extra text is raw members with neither a leading comma nor a closing brace. The comma is
// added only when there is something to add, since a trailing comma would make the JSON invalid.
std::string summary_with(std::string_view extra) {
  return std::string(kSummaryHead) + (extra.empty() ? "" : ",") + std::string(extra) + "}";
}

// Also left open, and members, though required, is missing so that its absence can be tested.
// Callers append their own comma and the closing brace.
constexpr std::string_view kDetailsHead =
    R"({"id":"00000000-0000-4000-8000-0000000000c1","kind":"dm","created_by":"00000000-0000-4000-8000-0000000000a1","last_seq":5,"created_at":"2024-01-01T00:00:00Z")";

TEST(ConversationSummaryTest, RequiredKeysAloneAndAllTwentyTwoKeysWritten) {
  auto s = read<ConversationSummary>(summary_with(""));
  ASSERT_TRUE(s) << s.error().describe();
  // Only a wholly absent settings key gives the defaults. A null, or an object lacking a required
  // key, fails in the next test.
  EXPECT_EQ(s->settings, default_chat_settings());
  EXPECT_EQ(json::write_text(*s),
            R"({"id":"00000000-0000-4000-8000-0000000000c1","kind":"group","encrypted":false,"title":null,)"
            R"("other_user":null,"last_seq":5,"last_read_seq":4,"last_rev":0,"unread_count":1,"muted":false,)"
            R"("settings":{"muted_until":null,"sound":"default","mention_alerts":true,"pinned_at":null,)"
            R"("pinned_position":null,"archived_at":null,"marked_unread":false},"draft":null,)"
            R"("scheduled_count":0,"last_message":null,"last_message_at":null,"member_count":0,"large":false,)"
            R"("channel":null,"photo":null,"cleared_seq":0,"moderation":null,"request":null})");
}

TEST(ConversationSummaryTest, ReadingRules) {
  struct Case {
    std::string json;
    bool ok;
    // Text that the error must contain; left empty, the row checks only that the read fails.
    std::string_view names = "";
  };
  // Array rows follow the written key order. Ten values reach muted, the last required field, so
  // that row reads and the nine-value row fails. The longest row has 23 values for 22 fields, and
  // the one too many makes it fail. member_count is a signed 32-bit number: -1 is accepted,
  // 2147483648 is not. An empty kind is just another unknown text, so it reads.
  const Case cases[] = {
      {summary_with(R"("settings":null)"), false},
      {summary_with(R"("settings":{"sound":"ping"})"), false},  // no fallback to the defaults
      {summary_with(R"("title":null,"title":"x")"), false, "`title`"},
      {summary_with(R"("member_count":2147483648)"), false},
      {summary_with(R"("member_count":-1)"), true},
      {R"({"id":"00000000-0000-4000-8000-0000000000c1","kind":"","last_seq":1,"last_read_seq":1,"unread_count":0,"muted":true})",
       true},
      {R"({"kind":"dm","last_seq":1,"last_read_seq":1,"unread_count":0})", false, "`id`"},
      {R"({"id":"00000000-0000-4000-8000-0000000000c1","kind":"dm","last_seq":1,"last_read_seq":1})", false,
       "`unread_count`"},
      {R"({"id":"00000000-0000-4000-8000-0000000000c1","kind":null,"last_seq":1,"last_read_seq":1,"unread_count":0,"muted":true})",
       false},
      {R"({"id":"00000000-0000-4000-8000-0000000000c1","kind":"dm","last_seq":1.5,"last_read_seq":1,"unread_count":0,"muted":true})",
       false},
      {summary_with(R"("unknown":{"a":[1,2,{"b":null}]})"), true},
      {summary_with(R"("last_message":{"id":"x"})"), false},
      {summary_with(R"("draft":{"text":"hi"})"), false},  // updated_at required
      {R"(["00000000-0000-4000-8000-0000000000c1","dm",false,null,null,1,1,0,0,true])", true},
      {R"(["00000000-0000-4000-8000-0000000000c1","dm",false,null,null,1,1,0,0])", false},
      {R"(["00000000-0000-4000-8000-0000000000c1","dm",false,null,null,1,1,0,0,true,)"
       R"({"sound":"a","mention_alerts":true},null,0,null,null,0,false,null,null,0,null,null,1])",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto s = read<ConversationSummary>(c.json);
    EXPECT_EQ(s.has_value(), c.ok) << (s ? "" : s.error().describe());
    if (!s && !c.names.empty()) {
      EXPECT_NE(s.error().describe().find(c.names), std::string::npos) << s.error().describe();
    }
  }
  auto other = read<ConversationSummary>(
      R"({"id":"00000000-0000-4000-8000-0000000000c1","kind":"thread","last_seq":1,"last_read_seq":1,"unread_count":0,"muted":true})");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->kind, ConversationKind::other);
  EXPECT_NE(json::write_text(*other).find(R"("kind":"other")"), std::string::npos);
}

TEST(ConversationTest, MembersAreRequiredAndAnEmptyListRoundTrips) {
  auto none = read<Conversation>(std::string(kDetailsHead) + "}");
  ASSERT_FALSE(none);
  // Checking for the key name proves the read failed over members and not over a mistake in the
  // head.
  EXPECT_NE(none.error().describe().find("`members`"), std::string::npos);
  EXPECT_FALSE(read<Conversation>(std::string(kDetailsHead) + R"(,"members":null})"));

  auto empty = read<Conversation>(std::string(kDetailsHead) + R"(,"members":[]})");
  ASSERT_TRUE(empty) << empty.error().describe();
  const std::string written = json::write_text(*empty);
  EXPECT_EQ(written,
            R"({"id":"00000000-0000-4000-8000-0000000000c1","kind":"dm","encrypted":false,"title":null,)"
            R"("created_by":"00000000-0000-4000-8000-0000000000a1","last_seq":5,"last_rev":0,)"
            R"("created_at":"2024-01-01T00:00:00Z","members":[],"member_count":0,"large":false,"channel":null,)"
            R"("photo":null,"cleared_seq":0,"moderation":null,"request":null})");
  // Equality after a second read shows that the defaults written out, such as "large":false, mean
  // the same as the keys being absent.
  EXPECT_EQ(read<Conversation>(written).value(), *empty);

  auto with_member = read<Conversation>(
      std::string(kDetailsHead) +
      R"(,"members":[{"user":{"id":"00000000-0000-4000-8000-0000000000a1","username":"a","display_name":"A","status":"active"},"role":"owner","last_read_seq":3}]})");
  ASSERT_TRUE(with_member) << with_member.error().describe();
  // Stops the test before members[0] is touched if the list is not of the expected length.
  ASSERT_EQ(with_member->members.size(), 1u);
  EXPECT_EQ(with_member->members[0].role, MemberRole::owner);
  // A null element is not skipped; it fails the whole conversation.
  EXPECT_FALSE(read<Conversation>(std::string(kDetailsHead) + R"(,"members":[null]})"));
}

}  // namespace
}  // namespace murmelo::core
