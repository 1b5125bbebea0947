/*
 * Pins down how chat settings and drafts are read from stored JSON and written back. A typed
 * helper reads each text under the stored rules, and accepted records go to json::write_text,
 * whose output is compared as exact text. The tests share no state, so they can run in any order.
 */
#include "model/chat_settings.h"

#include <gtest/gtest.h>

namespace murmelo::core {
namespace {

template <class T>
json::Result<T> read(std::string_view text) {
  return json::read_text<T>(text, json::Rules::stored);
}

TEST(ChatSettingsTest, ReadingRules) {
  struct Case {
    std::string_view json;
    bool ok;
  };
  // The array row fills fields in written key order: null is muted_until, "ping" is sound, false
  // is mention_alerts, and the four later fields may be left off. 2147483648 is one above the
  // signed 32-bit maximum, so it fails instead of wrapping.
  const Case cases[] = {
      {R"({"sound":"ping","mention_alerts":true})", true},
      {R"({"mention_alerts":true})", false},  // no fallback to the defaults for one key
      {R"({"sound":"ping"})", false},
      {R"({"sound":"a","sound":"b","mention_alerts":true})", false},
      {R"({"sound":"a","mention_alerts":true,"pinned_position":-5})", true},
      {R"({"sound":"a","mention_alerts":true,"pinned_position":2147483648})", false},
      {R"({"sound":"a","mention_alerts":true,"pinned_position":1.5})", false},
      {R"({"sound":"a","mention_alerts":true,"pinned_position":null})", true},
      {R"({"sound":"a","mention_alerts":true,"extra":{"x":[1]}})", true},
      {R"([null,"ping",false])", true},
      {"[]", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(read<ChatSettings>(c.json).has_value(), c.ok);
  }
}

TEST(ChatSettingsTest, WrittenWithAllSevenKeys) {
  auto s = read<ChatSettings>(R"({"muted_until":"","sound":"ping","mention_alerts":false,"pinned_position":-5})");
  ASSERT_TRUE(s) << s.error().describe();
  EXPECT_EQ(s->muted_until, "");  // an empty text is not none
  EXPECT_EQ(json::write_text(*s),
            R"({"muted_until":"","sound":"ping","mention_alerts":false,"pinned_at":null,)"
            R"("pinned_position":-5,"archived_at":null,"marked_unread":false})");
  const ChatSettings d = default_chat_settings();
  EXPECT_EQ(d.sound, "default");
  EXPECT_TRUE(d.mention_alerts);
  EXPECT_FALSE(d.pinned_position);
}

TEST(DraftTest, ReadingAndWriting) {
  // The read succeeds here: value() yields the optional, and it is that optional which must be
  // empty.
  EXPECT_FALSE(read<std::optional<Draft>>("null").value());
  EXPECT_FALSE(read<Draft>(R"({"text":"hi"})"));
  // The upper-case id must come back in lower case, while "t" shows that updated_at is kept as
  // plain text and not checked as a time.
  auto d = read<Draft>(R"({"text":"hi","updated_at":"t","reply_to_id":"5F0E1C2D-3B4A-4C5D-8E6F-7A8B9C0D1E2F"})");
  ASSERT_TRUE(d) << d.error().describe();
  EXPECT_EQ(json::write_text(*d),
            R"({"thread_root_id":null,"text":"hi","reply_to_id":"5f0e1c2d-3b4a-4c5d-8e6f-7a8b9c0d1e2f",)"
            R"("reply_quote":null,"updated_at":"t"})");
}

}  // namespace
}  // namespace murmelo::core
