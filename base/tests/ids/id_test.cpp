// Typed ids: kinds that do not mix, and the same bytes, order and text as the Uuid
// they are made from.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>
#include <unordered_set>

#include "ids/id.h"

namespace murmelo::ids {
namespace {

using ChatId = Id<struct ChatKind>;
using MessageId = Id<struct MessageKind>;

// The point of the type: no kind becomes another, and a bare Uuid becomes none.
static_assert(!std::is_convertible_v<ChatId, MessageId>);
// Stronger than the check above: convertibility covers implicit conversion, while this also rules
// out an explicit `ChatId(message_id)`.
static_assert(!std::is_constructible_v<ChatId, MessageId>);
static_assert(!std::is_convertible_v<json::Uuid, ChatId>);
static_assert(!std::is_convertible_v<ChatId, json::Uuid>);
static_assert(!std::is_assignable_v<ChatId&, MessageId>);
static_assert(std::is_trivially_copyable_v<ChatId>);

TEST(Id, KeepsTheUuidsBytesAndText) {
  const auto u = *json::Uuid::parse("00112233-4455-6677-8899-aabbccddeeff");
  const ChatId id = ChatId::of(u);
  EXPECT_EQ(id.bytes, u.bytes());
  EXPECT_EQ(id.uuid(), u);
  EXPECT_EQ(id.to_string(), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_FALSE(id.is_nil());
  EXPECT_TRUE(ChatId{}.is_nil());
}

// Each accepted form is compared with what Uuid itself reads from the same text, so the two
// parsers cannot drift apart. Among the refused ones, the third has the right length and dashes
// and fails on its last digit, "g".
TEST(Id, ParsesWhatUuidParses) {
  const std::string forms[] = {"00112233-4455-6677-8899-AABBCCDDEEFF", "00112233445566778899aabbccddeeff",
                               "{00112233-4455-6677-8899-aabbccddeeff}",
                               "urn:uuid:00112233-4455-6677-8899-aabbccddeeff"};
  for (const auto& text : forms) {
    SCOPED_TRACE(text);
    const auto id = MessageId::parse(text);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->uuid(), *json::Uuid::parse(text));
  }
  for (const auto* bad : {"", "0011", "00112233-4455-6677-8899-aabbccddeefg", "not a uuid at all, no"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(MessageId::parse(bad));
  }
}

// The two values are chosen to show the byte order: `a` ends in the bytes 00 01 and `b` in 01 00.
// Compared from the first byte on, `a` is smaller; compared from the last byte back, it would be
// larger.
TEST(Id, OrdersAndHashesAsItsUuid) {
  const auto a = *json::Uuid::parse("00000000-0000-0000-0000-000000000001");
  const auto b = *json::Uuid::parse("00000000-0000-0000-0000-000000000100");
  EXPECT_LT(ChatId::of(a), ChatId::of(b));
  EXPECT_EQ(ChatId::of(a) < ChatId::of(b), a < b);
  EXPECT_EQ(ChatId::of(a), ChatId::of(a));
  EXPECT_NE(ChatId::of(a), ChatId::of(b));
  EXPECT_EQ(std::hash<ChatId>{}(ChatId::of(a)), std::hash<json::Uuid>{}(a));

  // `b` goes in first and twice, so a size of 2 shows that equal ids collapse, and `a` at the
  // front shows that the order comes from the value and not from insertion.
  const std::set<ChatId> ordered{ChatId::of(b), ChatId::of(a), ChatId::of(b)};
  EXPECT_EQ(ordered.size(), 2u);
  EXPECT_EQ(*ordered.begin(), ChatId::of(a));
  const std::unordered_set<ChatId> hashed{ChatId::of(a), ChatId::of(b), ChatId::of(a)};
  EXPECT_EQ(hashed.size(), 2u);
}

}  // namespace
}  // namespace murmelo::ids
