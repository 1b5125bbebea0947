/*
 * Tests how messages, with their nested records and lists, are read and written. A builder gives
 * the smallest valid message, with keys to add or drop, and one large constant fills the nested
 * records. Texts go through the direct reader, and some also through json::parse and the value
 * reader, which must agree except on duplicate keys. Nested records are tested inside a message,
 * since a fault in one must fail the whole.
 */
#include "model/message.h"

#include <gtest/gtest.h>

#include "json/json.h"

namespace murmelo::core {
namespace {

// The seven required keys.
std::string minimal_with(std::string_view extra, std::string_view drop = "") {
  // Values are raw JSON, quotes included, which lets seq be a number beside the string members.
  struct Member {
    std::string_view key, value;
  };
  const Member required[] = {
      {"id", R"("00000000-0000-4000-8000-000000000001")"},
      {"conversation_id", R"("00000000-0000-4000-8000-0000000000c1")"},
      {"seq", "7"},
      {"sender_id", R"("00000000-0000-4000-8000-0000000000a1")"},
      {"client_msg_id", R"("00000000-0000-4000-8000-0000000000e1")"},
      {"kind", R"("text")"},
      {"created_at", R"("2024-05-01T10:00:00Z")"},
  };
  std::string out = "{";
  for (const auto& m : required) {
    // Drop lists keys with a comma after each, the last one too: "id,kind," removes id and kind. A
    // key given without its comma stays in.
    if (drop.find(std::string(m.key) + ",") != std::string_view::npos) continue;
    // A length above 1 means a member already follows the brace. Testing this instead of the loop
    // position avoids a leading comma when id, the first key, is dropped.
    if (out.size() > 1) out += ",";
    out += "\"" + std::string(m.key) + "\":" + std::string(m.value);
  }
  // Extra comes last, so a key that was not dropped appears twice, with the new value after the
  // old one. To replace a value, name the key in drop as well.
  if (!extra.empty()) out += (out.size() > 1 ? "," : "") + std::string(extra);
  return out + "}";
}

// Every nested record present, some values at their edges.
constexpr std::string_view kFull =
    R"({"id":"00000000-0000-4000-8000-000000000001","conversation_id":"00000000-0000-4000-8000-0000000000c1",)"
    R"("seq":9223372036854775807,"rev":-3,"sender_id":"00000000-0000-4000-8000-0000000000a1",)"
    R"("client_msg_id":"00000000-0000-4000-8000-0000000000e1","kind":"file","body":"héllo \"q\"\n",)"
    R"("reply_to_id":"00000000-0000-4000-8000-000000000002",)"
    R"("reply_to":{"id":"00000000-0000-4000-8000-000000000002","seq":3,"sender_id":"00000000-0000-4000-8000-0000000000a2","kind":"voice","snippet":null,"deleted":false},)"
    R"("reply_quote":"quoted","forwarded_from":{"sender_id":"00000000-0000-4000-8000-0000000000a3","message_id":null,"sent_at":"2024-01-01T00:00:00+02:00"},)"
    R"("silent":true,"reactions":[{"emoji":"👍","count":5,"user_ids":["00000000-0000-4000-8000-0000000000a1"]}],)"
    R"("poll":{"question":"Lunch?","options":[{"text":"Yes","voters":[]},{"text":"No","voters":["00000000-0000-4000-8000-0000000000a2"]}],"multi":false,"my_choices":[0,255],"voters":4294967295},)"
    R"("pinned_at":"2024-05-02T00:00:00Z","pinned_by":"00000000-0000-4000-8000-0000000000a2",)"
    R"("mentions":["00000000-0000-4000-8000-0000000000a2"],"edited_at":"2024-05-01T11:00:00.5Z",)"
    R"("deleted_at":null,"deleted_by":null,"created_at":"yesterday","editable_until":"2024-05-01T10:15:00Z",)"
    R"("attachment":{"id":"00000000-0000-4000-8000-0000000000f1","kind":"voice","filename":"a.ogg","content_type":"audio/ogg","size_bytes":-1,"duration_ms":-2147483648,"status":"ready","encrypted":true,"rejected_reason":null,"sha256":"ab","width":null,"height":null,"has_thumb":false,"preview":null,"created_at":"t"},)"
    R"("attachments":[{"id":"00000000-0000-4000-8000-0000000000f2","kind":"file","filename":"b.png","content_type":null,"size_bytes":10,"duration_ms":null,"status":"rejected","encrypted":false,"rejected_reason":"executable","sha256":null,"width":-5,"height":2147483647,"has_thumb":true,"preview":"AAAA","created_at":"t"}],)"
    R"("links":["https://example.org/a"],)"
    R"("link_preview":{"id":"00000000-0000-4000-8000-0000000000b1","url":"https://example.org/a","site_name":"Ex","title":null,"description":"d","has_image":true,"image_width":-1,"image_height":300,"image_preview":"/9j/"},)"
    R"("thread_root_id":"00000000-0000-4000-8000-000000000003","also_in_chat":true,)"
    R"("thread":{"reply_count":4294967295,"last_reply_at":"2024-05-03T00:00:00Z","last_reply_seq":12,"repliers":["00000000-0000-4000-8000-0000000000a2"],"following":null,"last_read_seq":10},)"
    R"("sticker":{"id":"00000000-0000-4000-8000-0000000000d1","pack_id":"00000000-0000-4000-8000-0000000000d2","emoji":"","format":"lottie","content_type":"application/x-tgsticker","width":512,"height":-512,"size_bytes":9,"sha256":"cd"}})";

TEST(MessageTest, TheSevenRequiredKeysAloneAndTheWrittenForm) {
  auto m = read_message_json(minimal_with(""));
  ASSERT_TRUE(m) << m.error().describe();
  // Absent numbers, flags and lists take 0, false and empty; none of them is an optional, so a
  // null for rev, silent or mentions fails in the rules below.
  EXPECT_EQ(m->rev, 0);
  EXPECT_FALSE(m->silent || m->also_in_chat);
  EXPECT_TRUE(m->reactions.empty() && m->mentions.empty() && m->attachments.empty() && m->links.empty());
  json::Writer w;
  write_message_json(*m, w);
  // No poll key; every other optional as null; lists as [].
  EXPECT_EQ(w.text(),
            R"({"id":"00000000-0000-4000-8000-000000000001","conversation_id":"00000000-0000-4000-8000-0000000000c1",)"
            R"("seq":7,"rev":0,"sender_id":"00000000-0000-4000-8000-0000000000a1",)"
            R"("client_msg_id":"00000000-0000-4000-8000-0000000000e1","kind":"text","body":null,)"
            R"("reply_to_id":null,"reply_to":null,"reply_quote":null,"forwarded_from":null,"silent":false,)"
            R"("reactions":[],"pinned_at":null,"pinned_by":null,"mentions":[],"edited_at":null,)"
            R"("deleted_at":null,"deleted_by":null,"created_at":"2024-05-01T10:00:00Z","editable_until":null,)"
            R"("attachment":null,"attachments":[],"links":[],"link_preview":null,"thread_root_id":null,)"
            R"("also_in_chat":false,"thread":null,"sticker":null})");
}

TEST(MessageTest, AFullMessageIsWrittenBackByteForByteAndReadsEqual) {
  auto m = read_message_json(kFull);
  ASSERT_TRUE(m) << m.error().describe();
  // This holds only because kFull already has the written form: keys in written order, no spaces,
  // lower-case ids and nulls spelled out. Keep to that when adding a field. Its values also show
  // what goes unchecked: a created_at of "yesterday" and a size_bytes of -1 pass through
  // unchanged, and 9223372036854775807 is the signed 64-bit maximum.
  EXPECT_EQ(json::write_text(*m), kFull);
  auto again = read_message_json(json::write_text(*m));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *m);
  // The parsed-value reader gives the same record.
  auto value = json::parse(kFull);
  ASSERT_TRUE(value);
  // The second way in, by a parsed value, has to fill the same fields as the direct reader, so a
  // new field must be handled by both.
  auto from_value = read_message_value(*value);
  ASSERT_TRUE(from_value) << from_value.error().describe();
  EXPECT_EQ(*from_value, *m);
}

TEST(MessageTest, ReadingRulesOfTheMessageItself) {
  struct Case {
    std::string json;
    bool ok;
    std::string_view names = "";  // a word the error must hold
  };
  // Null passes only for optional members such as body. Integers must be written plainly: 1.0 and
  // 1e2 fail although their values are whole, and 9223372036854775808 is one past the signed
  // 64-bit maximum. Keys are case-sensitive, so "Seq" is an unknown key and is skipped with its
  // value. Unlike a conversation's kind, a message's kind has no catch-all: "x" and "Text" fail
  // the message.
  const Case cases[] = {
      {minimal_with(R"("body":null)"), true},
      {minimal_with(R"("mentions":null)"), false},
      {minimal_with(R"("reactions":null)"), false},
      {minimal_with(R"("silent":null)"), false},
      {minimal_with(R"("rev":null)"), false},
      {minimal_with(R"("rev":1.0)"), false},
      {minimal_with(R"("rev":1e2)"), false},
      {minimal_with(R"("rev":9223372036854775808)"), false},
      {minimal_with("", "created_at,"), false, "created_at"},
      {minimal_with("", "id,kind,"), false, "`id`"},
      {minimal_with(R"("seq":8)"), false, "`seq`"},  // duplicate in text
      {minimal_with(R"("Seq":"any","extra":{"deep":[1,{"x":null}]})"), true},
      {minimal_with(R"("kind":"x")", "kind,"), false},
      {minimal_with(R"("kind":"call")", "kind,"), false},
      {minimal_with(R"("kind":"Text")", "kind,"), false},
      {minimal_with(R"("kind":{"voice":null})", "kind,"), true},
      {minimal_with(R"("kind":{"voice":1})", "kind,"), false},
      {minimal_with(R"("kind":3)", "kind,"), false},
      {minimal_with(R"("pinned_by":"not-a-uuid")"), false},
      {"\"text\"", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto m = read_message_json(c.json);
    EXPECT_EQ(m.has_value(), c.ok) << (m ? "" : m.error().describe());
    // The names are matched inside the error text. The backquotes in "`id`" matter, because a bare
    // id would also match sender_id.
    if (!m && !c.names.empty()) {
      EXPECT_NE(m.error().describe().find(c.names), std::string::npos) << m.error().describe();
    }
  }
}

TEST(MessageTest, AParsedValueKeepsTheLaterOfTwoKeysAndUuidsComeBackLowerCase) {
  // The text holds seq twice, 7 and then 8. The direct reader refuses it as a duplicate, but the
  // parsed object has already kept just the later value, so the value reader sees a valid message
  // with 8.
  auto value = json::parse(minimal_with(R"("seq":8)"));
  ASSERT_TRUE(value);
  auto m = read_message_value(*value);
  ASSERT_TRUE(m) << m.error().describe();
  EXPECT_EQ(m->seq, 8);

  // UUIDs in braces or with the urn:uuid: prefix are accepted, in capitals too. They are written
  // back in the plain lower-case form, so the text changes while the id does not.
  auto upper = read_message_json(
      minimal_with(R"("reply_to_id":"{00000000-0000-4000-8000-0000000000AB}","pinned_by":"urn:uuid:00000000-0000-4000-8000-0000000000CD")"));
  ASSERT_TRUE(upper) << upper.error().describe();
  const std::string written = json::write_text(*upper);
  EXPECT_NE(written.find(R"("reply_to_id":"00000000-0000-4000-8000-0000000000ab")"), std::string::npos);
  EXPECT_NE(written.find(R"("pinned_by":"00000000-0000-4000-8000-0000000000cd")"), std::string::npos);
}

// A nested value under its key inside an otherwise minimal message.
TEST(MessageTest, NestedRecordsFailTheMessageOrReadByTheirOwnRules) {
  // Holds the required members of a reply apart from deleted, without the outer braces, so that
  // rows can finish it in different ways.
  const std::string reply = R"("id":"00000000-0000-4000-8000-000000000002","seq":3,"sender_id":"00000000-0000-4000-8000-0000000000a2","kind":"text")";
  // Lacks format, which rows supply, and emoji, which may be absent but not null.
  const std::string sticker_head =
      R"("id":"00000000-0000-4000-8000-0000000000d1","pack_id":"00000000-0000-4000-8000-0000000000d2","content_type":"image/webp","width":1,"height":1,"size_bytes":1,"sha256":"x")";
  // Lacks status, which rows supply. It already holds kind and size_bytes, so adding either again
  // makes a duplicate key.
  const std::string attachment_head =
      R"("id":"00000000-0000-4000-8000-0000000000f1","kind":"file","filename":"a","size_bytes":1,"created_at":"t")";
  struct Case {
    std::string member;
    bool ok;
  };
  // Array forms must reach the last required field and may not run past the end: a reply takes
  // exactly six values, a link preview may stop at its sixth, has_image, and a thread needs just
  // reply_count. An attachment needs all 15, because created_at comes last. Poll choices fit in
  // one byte, so 256 fails where 255 passes in kFull; voters and reply_count are unsigned 32-bit,
  // so -1 and 4294967296 fail. Sticker format and attachment status have no catch-all, so "gif"
  // and "lost" fail.
  const Case cases[] = {
      {R"("reply_to":{)" + reply + R"(,"deleted":false})", true},
      {R"("reply_to":{)" + reply + "}", false},                   // deleted required
      {R"("reply_to":{)" + reply + R"(,"deleted":null})", false},
      {R"("reply_to":["00000000-0000-4000-8000-000000000002",3,"00000000-0000-4000-8000-0000000000a2","text",null,true])", true},
      {R"("reply_to":["00000000-0000-4000-8000-000000000002",3,"00000000-0000-4000-8000-0000000000a2","text",null])", false},
      {R"("reply_to":["00000000-0000-4000-8000-000000000002",3,"00000000-0000-4000-8000-0000000000a2","text",null,true,1])", false},
      {R"("forwarded_from":{"sender_id":"00000000-0000-4000-8000-0000000000a3"})", false},
      {R"("reactions":[{"emoji":"x","emoji":"y","count":1,"user_ids":[]}])", false},
      {R"("reactions":[{"emoji":"x","count":3,"user_ids":[]}])", true},  // count unchecked
      {R"("poll":{"question":"q","options":[],"multi":true,"my_choices":[],"voters":0})", true},
      {R"("poll":{"question":"q","options":[],"multi":true,"my_choices":[],"voters":-1})", false},
      {R"("poll":{"question":"q","options":[],"multi":true,"my_choices":[],"voters":4294967296})", false},
      {R"("poll":{"question":"q","options":[],"multi":true,"my_choices":[256],"voters":0})", false},
      {R"("poll":{"question":"q","options":[],"multi":true,"my_choices":[2.0],"voters":0})", false},
      {R"("poll":null)", true},
      {R"("link_preview":{"id":"00000000-0000-4000-8000-0000000000b1","url":"u","has_image":false})", true},
      {R"("link_preview":{"id":"00000000-0000-4000-8000-0000000000b1","url":"u"})", false},
      {R"("link_preview":{"id":"00000000-0000-4000-8000-0000000000b1","url":"u","has_image":null})", false},
      {R"("link_preview":{"id":"00000000-0000-4000-8000-0000000000b1","url":"u","has_image":false,"image_width":2147483648})", false},
      {R"("link_preview":["00000000-0000-4000-8000-0000000000b1","u",null,null,null,true])", true},
      {R"("link_preview":["00000000-0000-4000-8000-0000000000b1","u",null,null,null])", false},
      {R"("thread":{"reply_count":0})", true},
      {R"("thread":[0])", true},
      {R"("thread":{"reply_count":0,"repliers":null})", false},
      {R"("thread":{"reply_count":-1})", false},
      {R"("thread":{"reply_count":4294967296})", false},
      {R"("sticker":{)" + sticker_head + R"(,"format":"static"})", true},
      {R"("sticker":{)" + sticker_head + R"(,"format":{"lottie":null}})", true},
      {R"("sticker":{)" + sticker_head + R"(,"format":{"lottie":null,"webm":null}})", false},
      {R"("sticker":{)" + sticker_head + R"(,"format":"gif"})", false},
      {R"("sticker":{)" + sticker_head + R"(,"format":"Static"})", false},
      {R"("sticker":{)" + sticker_head + R"(,"format":1})", false},
      {R"("sticker":{)" + sticker_head + R"(,"format":"webm","emoji":null})", false},
      {R"("sticker":["00000000-0000-4000-8000-0000000000d1","00000000-0000-4000-8000-0000000000d2","","webm","v",1,1,1])", false},
      {R"("attachment":{)" + attachment_head + R"(,"status":"ready"})", true},
      {R"("attachment":{)" + attachment_head + R"(,"status":{"ready":null}})", true},
      {R"("attachment":{)" + attachment_head + R"(,"status":"Ready"})", false},
      {R"("attachment":{)" + attachment_head + R"(,"status":"ready","encrypted":null})", false},
      {R"("attachment":{)" + attachment_head + R"(,"status":"ready","size_bytes":1.0})", false},
      {R"("attachments":[{)" + attachment_head + R"(,"status":"ready","kind":"image"}])", false},
      {R"("attachments":[{)" + attachment_head + R"(,"status":"lost"}])", false},
      {R"("attachments":null)", false},
      {R"("attachment":["00000000-0000-4000-8000-0000000000f1","file","a",null,1,null,"ready",false,null,null,null,null,false,null,"t"])", true},
      {R"("attachment":["00000000-0000-4000-8000-0000000000f1","file","a",null,1,null,"ready",false,null,null,null,null,false,null])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    auto m = read_message_json(minimal_with(c.member));
    // The expectation is on the message: a bad nested record is not dropped or turned into none,
    // it makes the whole read fail. On a mismatch the error text is printed.
    EXPECT_EQ(m.has_value(), c.ok) << (m ? "" : m.error().describe());
  }
}

TEST(MessageTest, NestedRecordsAreWrittenWithEveryKey) {
  // Gives the nested records little beyond their required members, so the nulls, false flags and
  // empty lists expected below can only come from the writer.
  auto m = read_message_json(minimal_with(
      R"("reply_to":{"id":"00000000-0000-4000-8000-000000000002","seq":3,"sender_id":"00000000-0000-4000-8000-0000000000a2","kind":"text","deleted":true},)"
      R"("thread":{"reply_count":0},)"
      R"("link_preview":{"id":"00000000-0000-4000-8000-0000000000b1","url":"u","has_image":false},)"
      R"("attachment":{"id":"00000000-0000-4000-8000-0000000000f1","kind":"file","filename":"a","size_bytes":1,"status":"ready","created_at":"t"})"));
  ASSERT_TRUE(m) << m.error().describe();
  const std::string w = json::write_text(*m);
  // Each part runs from the key to the record's closing brace, so a missing, extra or reordered
  // key inside it breaks the match. Where the record stands in the message is not tested here. An
  // unset following is written as null, which keeps it apart from false.
  for (std::string_view part : {
           R"("reply_to":{"id":"00000000-0000-4000-8000-000000000002","seq":3,"sender_id":"00000000-0000-4000-8000-0000000000a2","kind":"text","snippet":null,"deleted":true})",
           R"("thread":{"reply_count":0,"last_reply_at":null,"last_reply_seq":null,"repliers":[],"following":null,"last_read_seq":null})",
           R"("link_preview":{"id":"00000000-0000-4000-8000-0000000000b1","url":"u","site_name":null,"title":null,"description":null,"has_image":false,"image_width":null,"image_height":null,"image_preview":null})",
           R"("attachment":{"id":"00000000-0000-4000-8000-0000000000f1","kind":"file","filename":"a","content_type":null,"size_bytes":1,"duration_ms":null,"status":"ready","encrypted":false,"rejected_reason":null,"sha256":null,"width":null,"height":null,"has_thumb":false,"preview":null,"created_at":"t"})",
       }) {
    EXPECT_NE(w.find(part), std::string::npos) << part << "\n in " << w;
  }
}

TEST(MessageTest, ListsReadWholeOrNotAtAll) {
  // Spaces around and inside the brackets are allowed on input, while the writer gives a bare [].
  auto empty = read_message_list_json(" [ ] ");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  json::Writer w;
  write_message_list_json(*empty, w);
  EXPECT_EQ(w.text(), "[]");

  auto two = read_message_list_json("[" + minimal_with("") + "," + minimal_with(R"("rev":2)") + "]");
  ASSERT_TRUE(two);
  // Guards the index below: a list of another length ends the test here.
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].rev, 2);
  // The first message is valid, but the unknown kind in the second fails the entire list, so a
  // caller gets no partial result.
  EXPECT_FALSE(read_message_list_json("[" + minimal_with("") + "," + minimal_with(R"("kind":"call")", "kind,") + "]"));
  // Null is not taken as an empty list.
  EXPECT_FALSE(read_message_list_json("null"));
}

}  // namespace
}  // namespace murmelo::core
