/*
 * Checks the smaller records that make up a conversation: its kind, channel details, moderation
 * state and chat request. Texts pass through one typed helper under the stored rules, then the
 * tests look at acceptance, the defaults given to absent keys, and the exact JSON written back.
 * The expected strings fix key order as well as values, so reordering the written keys breaks
 * them.
 */
#include "model/conversation_parts.h"

#include <gtest/gtest.h>

namespace murmelo::core {
namespace {

template <class T>
json::Result<T> read(std::string_view text) {
  return json::read_text<T>(text, json::Rules::stored);
}

TEST(ConversationKindTest, UnknownTextsReadAsOtherAndOtherFormsFail) {
  struct Case {
    std::string_view json;
    // Empty means the read must fail, which differs from ConversationKind::other, a successful
    // read.
    std::optional<ConversationKind> want;
  };
  // A kind may be a plain string or an object with one key and a null value. Two keys, or a value
  // such as 1, fail. Matching is case-sensitive, so "DM" is an unknown text and reads as other.
  const Case cases[] = {
      {R"("dm")", ConversationKind::dm},       {R"("thread")", ConversationKind::other},
      {R"("DM")", ConversationKind::other},    {R"({"saved":null})", ConversationKind::saved},
      {"null", {}},                            {"3", {}},
      {R"({"saved":null,"dm":null})", {}},     {R"({"saved":1})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto kind = read<ConversationKind>(c.json);
    // Has to be an ASSERT: going on after a mismatch could dereference a failed read below.
    ASSERT_EQ(kind.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ(*kind, *c.want);
    }
  }
  // The unknown text is not kept: "thread" goes in and "other" comes out, so reading and writing
  // such a record changes it.
  EXPECT_EQ(json::write_text(read<ConversationKind>(R"("thread")").value()), R"("other")");
}

TEST(ChannelInfoTest, DefaultsAndTheWrittenForm) {
  auto channel = read<ChannelInfo>(
      R"({"space_id":"5f0e1c2d-3b4a-4c5d-8e6f-7a8b9c0d1e2f","visibility":"public","posting_policy":"everyone"})");
  ASSERT_TRUE(channel) << channel.error().describe();
  // can_post is the one flag here that is true when absent; the three checked next fall back to
  // false.
  EXPECT_TRUE(channel->can_post);
  EXPECT_FALSE(channel->is_default || channel->allow_thread_replies || channel->read_only);
  EXPECT_EQ(json::write_text(*channel),
            R"({"space_id":"5f0e1c2d-3b4a-4c5d-8e6f-7a8b9c0d1e2f","visibility":"public","is_default":false,)"
            R"("posting_policy":"everyone","allow_thread_replies":false,"topic":null,"description":null,)"
            R"("read_only":false,"can_post":true})");
  EXPECT_FALSE(read<ChannelInfo>(R"({"space_id":"5f0e1c2d-3b4a-4c5d-8e6f-7a8b9c0d1e2f","visibility":"public"})"));
  EXPECT_FALSE(read<ChannelInfo>(
      R"({"space_id":"5f0e1c2d-3b4a-4c5d-8e6f-7a8b9c0d1e2f","visibility":"public","posting_policy":"x","can_post":null})"));
}

TEST(ModerationTest, ReadingRules) {
  // The permissions key is required, but its members are not: an empty object gives "everyone" for
  // all four, while "{}" without the key fails below.
  auto empty = read<Moderation>(R"({"permissions":{}})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->permissions, ChatPermissions{});
  EXPECT_TRUE(empty->can_send);
  EXPECT_EQ(json::write_text(*empty),
            R"({"permissions":{"send":"everyone","add_members":"everyone","edit_info":"everyone","pin":"everyone"},)"
            R"("slow_mode_seconds":0,"is_owner":false,"can_moderate":false,"can_send":true,)"
            R"("restricted_until":null,"next_send_at":null})");

  // Defaults apply member by member, so setting send and pin leaves add_members at "everyone".
  auto admins = read<Moderation>(R"({"permissions":{"send":"admins","pin":"nobody"}})");
  ASSERT_TRUE(admins);
  EXPECT_EQ(admins->permissions.send, "admins");
  EXPECT_EQ(admins->permissions.pin, "nobody");
  EXPECT_EQ(admins->permissions.add_members, "everyone");

  struct Case {
    std::string_view json;
    bool ok;
  };
  // Absent and null differ: a missing send takes its default, a null one fails. 4294967296 is
  // 2^32, one more than an unsigned 32-bit number holds. A repeated key fails even when both
  // values are equal.
  const Case cases[] = {
      {"{}", false},
      {R"({"permissions":null})", false},
      {R"({"permissions":{"send":null}})", false},
      {R"({"permissions":{},"slow_mode_seconds":30})", true},
      {R"({"permissions":{},"slow_mode_seconds":-1})", false},
      {R"({"permissions":{},"slow_mode_seconds":1.5})", false},
      {R"({"permissions":{},"slow_mode_seconds":4294967296})", false},
      {R"({"permissions":{},"slow_mode_seconds":"30"})", false},
      {R"({"permissions":{},"is_owner":true,"is_owner":true})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(read<Moderation>(c.json).has_value(), c.ok);
  }
}

TEST(ChatRequestTest, BothKeysRequiredAndTheArrayForm) {
  EXPECT_FALSE(read<ChatRequest>(R"({"state":"pending"})"));
  EXPECT_FALSE(read<ChatRequest>(R"({"state":"pending","by_user_id":"me"})"));
  EXPECT_FALSE(read<std::optional<ChatRequest>>("null").value());
  // Values are taken by position, state first and by_user_id second. The form is accepted on input
  // only; writing gives the object again.
  auto array = read<ChatRequest>(R"(["pending","5f0e1c2d-3b4a-4c5d-8e6f-7a8b9c0d1e2f"])");
  ASSERT_TRUE(array);
  EXPECT_EQ(json::write_text(*array),
            R"({"state":"pending","by_user_id":"5f0e1c2d-3b4a-4c5d-8e6f-7a8b9c0d1e2f"})");
}

}  // namespace
}  // namespace murmelo::core
