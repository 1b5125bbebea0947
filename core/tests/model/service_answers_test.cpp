// The chat records as the service's answers carry them: the strict rules (a record only
// as an object, an enumeration only as a string, a known key at most once, exactly one
// value), each record's required, defaulted and optional keys, and the golden path
// service text -> record -> written text, byte for byte the stored form.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "json/json.h"
#include "model/conversation.h"
#include "model/page_records.h"
#include "model/stored_content.h"

namespace murmelo::core {
namespace {

// Fixed UUIDs, spliced into the texts below. Most end in a hexadecimal letter on purpose:
// as_service_writes() turns them into capitals, so "...a1" arrives as "...A1" and has to be
// written back in small letters for the golden comparison to hold. M1 has digits only and looks
// the same both ways.
const std::string A1 = "00000000-0000-4000-8000-0000000000a1";
const std::string A2 = "00000000-0000-4000-8000-0000000000a2";
const std::string C1 = "00000000-0000-4000-8000-0000000000c1";
const std::string M1 = "00000000-0000-4000-8000-000000000001";
const std::string K1 = "00000000-0000-4000-8000-0000000000e1";
const std::string F1 = "00000000-0000-4000-8000-0000000000f1";
const std::string S1 = "00000000-0000-4000-8000-0000000000d1";

// Adds quotes and escapes nothing, so it suits texts without quotes, backslashes or control
// characters, such as the UUIDs it is used for here.
std::string q(const std::string& s) { return "\"" + s + "\""; }

// Reads a text under the service rules and passes no limits, so the default ones apply. The result
// carries either the record or an error. Tests that look at fields use this one; tables that ask
// just for yes or no use decodes().
template <class T>
json::Result<T> service(std::string_view text) {
  return json::read_text<T>(text, json::Rules::service);
}

// Drops the error and keeps the outcome. As a plain function of one string_view it also fits the
// decode column of RecordCase, where decodes<Poll> and decodes<User> sit side by side although
// they read different types.
template <class T>
bool decodes(std::string_view text) {
  return service<T>(text).has_value();
}

// ---- the service's way of writing: any key order, white space, keys this client does
// not know, UUIDs in capitals ------------------------------------------------------

bool looks_like_uuid(std::string_view s) {
  // The length test comes first, so the loop runs over exactly 36 positions.
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // One comparison checks both directions: a hyphen must stand at 8, 13, 18 and 23, and must not
    // stand elsewhere. At index 8 an "a" fails, at index 7 a "-" fails.
    if (hyphen != (s[i] == '-')) return false;
    // The cast matters because isxdigit is undefined for negative values, and a byte of UTF-8 text
    // such as "é" is negative where char is signed.
    if (!hyphen && !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// Walks the parsed value recursively and appends it to out in a form that means the same but
// shares little with the stored layout: members reversed, unknown keys around them, odd white
// space and capital UUIDs. Other values go through serialize() unchanged. Golden texts hold whole
// numbers, which survive this exactly; a fraction could come back in another notation.
void as_service_writes(const boost::json::value& v, std::string& out, int indent) {
  const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
  if (v.is_object()) {
    const auto& o = v.as_object();
    // Every object gets "added_later" twice, at the head and at the end, and the first value
    // itself repeats "a". A reader that checked unknown keys for repeats, or stopped skipping at
    // the first closing brace, would fail each golden case.
    out += "{\n";
    // A key of a later service, whose value is nested and repeated, comes first.
    out += pad + "  \"added_later\": {\"a\": [1, {\"b\": null}], \"a\": \"x\"},\n";
    // Pointers are collected so the members can be walked backwards without copying their values.
    // Reversal puts the last stored key first, which breaks a reader that relies on the stored
    // order.
    std::vector<const boost::json::key_value_pair*> members;
    for (const auto& kv : o) members.push_back(&kv);
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      // The key is serialized as a JSON string value, so it is quoted and escaped properly. The
      // space before the colon is deliberate: JSON allows white space there.
      out += pad + "  " + boost::json::serialize(boost::json::value((*it)->key())) + " : ";
      as_service_writes((*it)->value(), out, indent + 1);
      out += ",\n";
    }
    // The closing "added_later" has no comma after it. Since each member above ends in one, this
    // last key is what keeps the object valid JSON, also when the object has no members at all.
    out += pad + "  \"added_later\": []\n" + pad + "}";
  } else if (v.is_array()) {
    out += "[ ";
    bool first = true;
    for (const auto& e : v.as_array()) {
      // The separator goes before every element except the first, so no trailing comma arises and
      // an empty array becomes "[  ]". It mixes space, carriage return, line feed and tab, the
      // four characters JSON counts as white space.
      if (!first) out += " ,\r\n\t";
      first = false;
      as_service_writes(e, out, indent + 1);
    }
    out += " ]";
  } else if (v.is_string() && looks_like_uuid(v.as_string())) {
    // Any string of UUID shape is raised to capitals, whatever key it stands under. q() needs no
    // escaping here, because looks_like_uuid() has let through nothing but hexadecimal digits and
    // hyphens.
    std::string upper(v.as_string());
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out += q(upper);
  } else {
    out += boost::json::serialize(v);
  }
}

// Entry point for a whole text. boost::json::parse throws on invalid input, so a typing error in a
// golden constant shows up as an exception in the test, not as a refused record. The line feed at
// the end checks that white space after the value is accepted.
std::string as_service_writes(std::string_view stored) {
  std::string out;
  as_service_writes(boost::json::parse(stored), out, 0);
  return out + "\n";
}

// Service text -> record -> written text equal to the stored form; the stored reading
// of that text gives the same record back.
template <class T>
void expect_golden(std::string_view stored) {
  // The stored text plays two parts: it is the source of the service text and the expected output.
  // It therefore has to be exactly what the writer produces, with its key order, explicit nulls
  // and no white space.
  const std::string text = as_service_writes(stored);
  auto record = service<T>(text);
  // ASSERT leaves just this function, so the caller goes on to the next record. It also guards the
  // dereferences below. The service text is printed because it appears nowhere in the source.
  ASSERT_TRUE(record) << record.error().describe() << "\n" << text;
  EXPECT_EQ(json::write_text(*record), stored);
  // The second reading uses the stored rules on the untouched text. Comparing records, not texts,
  // shows that both sets of rules lead to the same values, for example that a UUID in capitals
  // equals the one in small letters.
  auto back = json::read_text<T>(stored, json::Rules::stored);
  ASSERT_TRUE(back) << back.error().describe();
  EXPECT_EQ(*back, *record);
}

// From here on, key order and nulls are part of the expectation, since expect_golden() compares
// bytes. The constants are also built from one another: namespace-scope strings are initialized
// from top to bottom, so one that is spliced into another must stay above it. The negative seq
// shows that no lower bound of zero applies.
const std::string kReply = R"({"id":")" + M1 + R"(","seq":-3,"sender_id":")" + A1 +
                           R"(","kind":"voice","snippet":null,"deleted":false})";
// sent_at is "yesterday": times are carried as text and not parsed, so a word that is no time must
// come back unchanged. message_id is written as null, not left out.
const std::string kForward = R"({"sender_id":")" + A2 + R"(","message_id":null,"sent_at":"yesterday"})";
// A count of -1 beside the same user twice: the reader neither checks the sign, nor removes
// repeats, nor compares the count with the list.
const std::string kReaction = R"({"emoji":"👍","count":-1,"user_ids":[")" + A1 + R"(",")" + A1 + R"("]})";
// Edge values: 0 and 255 are the ends of an unsigned 8-bit choice, and 4294967295 is 2^32 - 1, the
// largest unsigned 32-bit voter count. MessagePartsEdgeCases tries 256 and 4294967296, one past
// each.
const std::string kPoll = R"({"question":"Lunch?","options":[{"text":"Yes","voters":[]},{"text":"No","voters":[")" + A2 +
                          R"("]}],"multi":true,"my_choices":[0,255],"voters":4294967295})";
const std::string kPreview = R"({"id":")" + S1 +
                             R"(","url":"https://example.org/a","site_name":null,"title":null,"description":null,)"
                             R"("has_image":false,"image_width":null,"image_height":null,"image_preview":null})";
const std::string kThread = R"({"reply_count":0,"last_reply_at":null,"last_reply_seq":null,"repliers":[],)"
                            R"("following":null,"last_read_seq":null})";
// An empty emoji is a value of its own here and is written as "". The negative height shows that
// sizes are taken as signed numbers without a range check.
const std::string kSticker = R"({"id":")" + S1 + R"(","pack_id":")" + A2 +
                             R"(","emoji":"","format":"webm","content_type":"video/webm","width":512,"height":-1,)"
                             R"("size_bytes":9,"sha256":"ab"})";
// A sender's name and type that must never become a path or an inline page.
const std::string kAttachment = R"({"id":")" + F1 +
                                R"(","kind":"file","filename":"../../.config/autostart/x.desktop",)"
                                R"("content_type":"text/html","size_bytes":-1,"duration_ms":2147483647,)"
                                R"("status":"deleted","encrypted":false,"rejected_reason":null,"sha256":null,)"
                                R"("width":null,"height":-5,"has_thumb":true,"preview":null,"created_at":"t"})";
// The photo is a record with keys of its own, while custom_status is an empty object that must
// come back as {} and not as null. User also has a deleted field; it does not appear here, so the
// stored form of a user who is not deleted goes without that key.
const std::string kUser = R"({"id":")" + A1 +
                          R"(","username":"ann","display_name":"Ann","status":"active","last_seen":"never",)"
                          R"("last_seen_at":null,"photo":{"id":")" + S1 +
                          R"(","updated_at":"2024-01-01T00:00:00Z"},"custom_status":{},"phone":null})";
const std::string kMember = R"({"user":)" + kUser + R"(,"role":"owner","last_read_seq":-1,"admin":false,)"
                                                    R"("restricted_until":"2030-01-01T00:00:00Z"})";
// visibility and posting_policy are free text, not closed enumerations: ChannelInfo also reads a
// policy of "x" further down.
const std::string kChannel = R"({"space_id":")" + A2 +
                             R"(","visibility":"hidden","is_default":false,"posting_policy":"admins",)"
                             R"("allow_thread_replies":true,"topic":null,"description":"d","read_only":false,)"
                             R"("can_post":true})";
// slow_mode_seconds stands at 2^32 - 1, the top of its unsigned 32-bit range. The permissions are
// words kept as they arrive, and an absent restricted_until is written as null.
const std::string kModeration =
    R"({"permissions":{"send":"everyone","add_members":"admins","edit_info":"everyone","pin":"nobody"},)"
    R"("slow_mode_seconds":4294967295,"is_owner":false,"can_moderate":false,"can_send":true,)"
    R"("restricted_until":null,"next_send_at":"2030-01-01T00:00:00Z"})";
const std::string kDraft = R"({"thread_root_id":null,"text":"","reply_to_id":")" + M1 +
                           R"(","reply_quote":null,"updated_at":"2024-01-01T00:00:00Z"})";

// Builds a message from a fixed head and the given members. nested goes in as raw JSON right after
// a comma, so it must hold at least one member and have no comma at either end. kind is put
// between quotes; a kind that is not a string needs a text written out in full.
std::string message(std::string_view kind, std::string_view nested) {
  return R"({"id":")" + M1 + R"(","conversation_id":")" + C1 + R"(","seq":7,"rev":3,"sender_id":")" + A1 +
         R"(","client_msg_id":")" + K1 + R"(","kind":")" + std::string(kind) + R"(",)" + std::string(nested) + "}";
}

// Every nested record present.
const std::string kFullMessage = message(
    "file", R"("body":"héllo \"q\"\n","reply_to_id":")" + M1 + R"(","reply_to":)" + kReply +
                R"(,"reply_quote":"quoted","forwarded_from":)" + kForward + R"(,"silent":true,"reactions":[)" + kReaction +
                R"(],"poll":)" + kPoll + R"(,"pinned_at":"2024-05-02T00:00:00Z","pinned_by":")" + A2 +
                R"(","mentions":[")" + A2 + R"("],"edited_at":null,"deleted_at":null,"deleted_by":null,)"
                R"("created_at":"2024-05-01T10:00:00Z","editable_until":"2024-05-01T10:15:00Z","attachment":)" +
                kAttachment + R"(,"attachments":[)" + kAttachment + R"(],"links":["https://example.org/a"],"link_preview":)" +
                kPreview + R"(,"thread_root_id":null,"also_in_chat":false,"thread":)" + kThread +
                R"(,"sticker":)" + kSticker);

// Nothing optional is set, yet nearly every key is still there as null, false or []. The exception
// is poll: without a poll the stored form has no such key at all, whereas an absent sticker or
// thread is written as null. Adding "poll":null here would break the byte comparison.
const std::string kMinimalMessage = message(
    "text", R"("body":null,"reply_to_id":null,"reply_to":null,"reply_quote":null,"forwarded_from":null,)"
            R"("silent":false,"reactions":[],"pinned_at":null,"pinned_by":null,"mentions":[],"edited_at":null,)"
            R"("deleted_at":null,"deleted_by":null,"created_at":"t","editable_until":null,"attachment":null,)"
            R"("attachments":[],"links":[],"link_preview":null,"thread_root_id":null,"also_in_chat":false,)"
            R"("thread":null,"sticker":null)");

// pinned_position stands at the smallest signed 32-bit value, -2147483648. The year 9999 in
// muted_until is again plain text that has to come back as it was.
const std::string kSettings = R"({"muted_until":"9999-12-31T23:59:59Z","sound":"ping","mention_alerts":false,)"
                              R"("pinned_at":null,"pinned_position":-2147483648,"archived_at":null,"marked_unread":true})";

// Puts the other records together, so this one case also covers their nesting. The kind "other" is
// written back as "other", and the request state "whatever" shows that the state is not held to a
// list of words.
const std::string kSummary = R"({"id":")" + C1 +
                             R"(","kind":"other","encrypted":true,"title":null,"other_user":)" + kUser +
                             R"(,"last_seq":-1,"last_read_seq":0,"last_rev":9,"unread_count":3,"muted":true,"settings":)" +
                             kSettings + R"(,"draft":)" + kDraft + R"(,"scheduled_count":2,"last_message":)" +
                             kFullMessage + R"(,"last_message_at":"t","member_count":-1,"large":true,"channel":)" +
                             kChannel + R"(,"photo":null,"cleared_seq":4,"moderation":)" + kModeration +
                             R"(,"request":{"state":"whatever","by_user_id":")" + A2 + R"("}})";

// last_seq is 2^63 - 1 and member_count 2^31 - 1, the largest values of their types. The same
// member stands in the list twice and both must stay, since the reader removes no repeats.
const std::string kConversation = R"({"id":")" + C1 + R"(","kind":"channel","encrypted":false,"title":"T","created_by":")" +
                                  A1 + R"(","last_seq":9223372036854775807,"last_rev":0,"created_at":"no time at all",)"
                                       R"("members":[)" +
                                  kMember + "," + kMember + R"(],"member_count":2147483647,"large":false,"channel":)" +
                                  kChannel + R"(,"photo":null,"cleared_seq":0,"moderation":null,"request":null})";

// One call per record, small parts first, so that when a nested record breaks, its own failure
// stands above those of the messages and summaries that contain it. The pages at the end add the
// extremes of the list forms: no items, a null cursor, and a from_seq of -2^63.
TEST(ServiceAnswerTest, EveryRecordReadsFromTheServiceAndIsWrittenAsItsStoredForm) {
  expect_golden<ReplyPreview>(kReply);
  expect_golden<ForwardInfo>(kForward);
  expect_golden<Reaction>(kReaction);
  expect_golden<Poll>(kPoll);
  expect_golden<LinkPreview>(kPreview);
  expect_golden<ThreadSummary>(kThread);
  expect_golden<Sticker>(kSticker);
  expect_golden<Attachment>(kAttachment);
  expect_golden<Message>(kMinimalMessage);
  expect_golden<Message>(kFullMessage);
  expect_golden<User>(kUser);
  expect_golden<Member>(kMember);
  expect_golden<ChannelInfo>(kChannel);
  expect_golden<Moderation>(kModeration);
  expect_golden<ChatSettings>(kSettings);
  expect_golden<Draft>(kDraft);
  expect_golden<ConversationSummary>(kSummary);
  expect_golden<Conversation>(kConversation);
  expect_golden<Page<Member>>(R"({"items":[)" + kMember + R"(],"next_cursor":"opaque/=+"})");
  expect_golden<Page<Member>>(R"({"items":[],"next_cursor":null})");
  expect_golden<MessagePage>(R"({"items":[)" + kFullMessage + "," + kMinimalMessage +
                             R"(],"has_more":true,"has_more_after":null,"from_seq":-9223372036854775808,"to_seq":7})");
  expect_golden<MessageChanges>(R"({"items":[)" + kMinimalMessage + R"(],"has_more":false,"last_rev":12,"hidden_ids":[")" +
                                M1 + R"("]})");
}

TEST(ServiceAnswerTest, TheSenderOfAFileNamesNothingThatIsUsedAsAPathOrARenderer) {
  // These checks run at compile time: if UntrustedText gained an implicit conversion to a string,
  // or a way into a filesystem path, the test would no longer build. Code that wants the text has
  // to ask for it by calling as_received().
  static_assert(!std::is_convertible_v<UntrustedText, std::string>);
  static_assert(!std::is_convertible_v<UntrustedText, std::string_view>);
  static_assert(!std::is_constructible_v<std::filesystem::path, UntrustedText>);
  // The type by itself protects nothing if a field is declared as a plain string, so the
  // declarations are pinned as well, for the attachment from the service and for the stored file
  // alike.
  static_assert(std::is_same_v<decltype(Attachment::filename), UntrustedText>);
  static_assert(std::is_same_v<decltype(Attachment::content_type), std::optional<UntrustedText>>);
  static_assert(std::is_same_v<decltype(StoredFile::name), UntrustedText>);
  static_assert(std::is_same_v<decltype(StoredFile::mime), UntrustedText>);
  // Kept byte for byte all the same, even when it looks like a path or markup.
  auto a = service<Attachment>(kAttachment);
  // Needed before the dereferences below. content_type is optional, and kAttachment supplies it.
  ASSERT_TRUE(a);
  EXPECT_EQ(a->filename.as_received(), "../../.config/autostart/x.desktop");
  EXPECT_EQ(a->content_type->as_received(), "text/html");
}

// ---- the answer as a whole -------------------------------------------------------

const std::string kDraftMin = R"({"text":"hi","updated_at":"t"})";

// All cases use Draft because it is small: text and updated_at are enough for it to read. What
// differs is the text around or between the keys, so a wrong outcome points at the reader's
// general rules and not at the record.
TEST(ServiceAnswerTest, AnAnswerIsExactlyOneValueOfTheExpectedRecord) {
  struct Case {
    std::string name;
    std::string text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"record", kDraftMin, true},
      {"spaces and line breaks after", kDraftMin + " \r\n\t ", true},
      {"white space before", "\n " + kDraftMin, true},
      {"empty body", "", false},
      {"only white space", " \n", false},
      {"null", "null", false},
      {"empty object", "{}", false},
      {"byte-order mark", "\xEF\xBB\xBF" + kDraftMin, false},
      {"second value", kDraftMin + " {}", false},
      {"trailing comma in the object", R"({"text":"hi","updated_at":"t",})", false},
      {"missing colon", R"({"text" "hi","updated_at":"t"})", false},
      {"key that is no string", R"({text:"hi","updated_at":"t"})", false},
      {"array form", R"([null,"hi",null,null,"t"])", false},
      {"a form feed is no white space", kDraftMin + "\f", false},
      {"raw control character in a string", "{\"text\":\"a\x01\",\"updated_at\":\"t\"}", false},
      {"bytes that are no UTF-8", "{\"text\":\"\xC3\x28\",\"updated_at\":\"t\"}", false},
      {"key written with escapes", R"({"t\u0065xt":"hi","updated_at":"t"})", true},
      {"key in other letter case is unknown", R"({"Text":"hi","updated_at":"t"})", false},
      {"known key twice, the first null", R"({"reply_quote":null,"reply_quote":"x","text":"hi","updated_at":"t"})", false},
      {"known key twice, the same value", R"({"text":"hi","text":"hi","updated_at":"t"})", false},
      {"unknown key twice with nested values", R"({"x":{"a":[]},"x":[{}],"text":"hi","updated_at":"t"})", true},
      {"unknown key's value is no JSON", R"({"x":[1,],"text":"hi","updated_at":"t"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decodes<Draft>(c.text), c.ok) << c.name;
}

// A text that could not be written back as UTF-8 never gets in, so whatever reads can
// be stored and read again.
TEST(ServiceAnswerTest, ALoneSurrogateEscapeRefusesTheWholePage) {
  // has_more comes before the items, so the page would be complete but for the bad string: the
  // refusal comes from the escape and not from a missing key.
  const std::string page_head = R"({"has_more":false,"items":[)";
  // The raw strings keep the backslashes, so the JSON reader does the decoding. Refused are a high
  // half alone, a low half alone, and a high half followed by a letter, by an escaped "A" or by
  // another high half. None of these forms a character, so none has a UTF-8 form.
  for (std::string bad : {R"(\ud800)", R"(\udc00)", R"(\ud800x)", R"(\ud800\u0041)", R"(\ud800\ud800)"}) {
    const std::string body = R"("body":")" + bad + R"(",)";
    EXPECT_FALSE(decodes<MessagePage>(page_head + message("text", body + R"("created_at":"t")") + "]}")) << bad;
    // Even in the value of a key this client skips.
    EXPECT_FALSE(decodes<MessagePage>(page_head + message("text", R"("later":")" + bad + R"(","created_at":"t")") + "]}"))
        << bad;
  }
  // The counterpart: a high half with its low half is one character. D83D and DE00 give 0x10000 +
  // 0x3D * 0x400 + 0x200 = 0x1F600, which is F0 9F 98 80 in UTF-8. The record is then written and
  // read again to show that the text survives storing.
  auto pair = service<MessagePage>(page_head + message("text", R"("body":"\ud83d\ude00","created_at":"t")") + "]}");
  ASSERT_TRUE(pair);
  EXPECT_EQ(*pair->items[0].body, "\xF0\x9F\x98\x80");
  auto again = json::read_text<MessagePage>(json::write_text(*pair), json::Rules::stored);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *pair);
}

// Runs the same texts under both sets of rules. Each half needs the other: the success under the
// stored rules proves that the text is well formed, so the refusal under the service rules can
// come from nothing but the form.
TEST(ServiceAnswerTest, ServiceAnswersTakeNoArrayFormAndNoOneKeyEnumerations) {
  // What the snapshot and realtime data accept, a service answer refuses.
  const std::string reply_array = "[" + q(M1) + ",3," + q(A1) + R"(,"voice",null,false])";
  const std::string unit_kind = R"({"id":")" + M1 + R"(","seq":3,"sender_id":")" + A1 +
                                R"(","kind":{"voice":null},"deleted":false})";
  for (const auto& text : {reply_array, unit_kind}) {
    EXPECT_FALSE(decodes<ReplyPreview>(text)) << text;
    EXPECT_TRUE(json::read_text<ReplyPreview>(text, json::Rules::stored)) << text;
  }
  // An empty array leaves out every permission. The stored rules take it because each one has a
  // default; the service rules refuse it because it is no object.
  EXPECT_FALSE(decodes<ChatPermissions>("[]"));
  EXPECT_TRUE(json::read_text<ChatPermissions>("[]", json::Rules::stored));
}

// ---- the forms of values ---------------------------------------------------------

std::string reaction_with(std::string_view count, std::string_view ids = "[]") {
  return R"({"emoji":"x","count":)" + std::string(count) + R"(,"user_ids":)" + std::string(ids) + "}";
}

TEST(ServiceAnswerTest, IntegersUuidsAndListsHaveOneWritingEach) {
  struct Case {
    std::string name;
    std::string text;
    bool ok;
  };
  // The integer range is signed 64-bit: -9223372036854775808 reads, while one less, or
  // 9223372036854775808 at the other end, is refused and not wrapped round. The notation counts as
  // well as the value, so 5.0 and 1e3 fail although they are whole. For UUIDs the misplaced hyphen
  // row still has 36 characters and four hyphens (groups of 7, 5, 4, 4 and 12), so a check of
  // length and count alone would let it pass.
  const std::vector<Case> cases = {
      {"negative", reaction_with("-3"), true},
      {"smallest", reaction_with("-9223372036854775808"), true},
      {"one past the largest", reaction_with("9223372036854775808"), false},
      {"one past the smallest", reaction_with("-9223372036854775809"), false},
      {"a whole value with a fraction", reaction_with("5.0"), false},
      {"an exponent", reaction_with("1e3"), false},
      {"a string of digits", reaction_with(R"("5")"), false},
      {"null for a required integer", reaction_with("null"), false},
      {"UUID in capitals", reaction_with("1", "[" + q("00000000-0000-4000-8000-0000000000A1") + "]"), true},
      {"UUID without hyphens", reaction_with("1", R"(["000000000000400080000000000000a1"])"), true},
      {"UUID in braces", reaction_with("1", R"(["{00000000-0000-4000-8000-0000000000a1}"])"), true},
      {"UUID as a URN", reaction_with("1", R"(["urn:uuid:00000000-0000-4000-8000-0000000000a1"])"), true},
      {"empty UUID", reaction_with("1", R"([""])"), false},
      {"hyphen out of place", reaction_with("1", R"(["0000000-00000-4000-8000-0000000000a1"])"), false},
      {"no hexadecimal digit", reaction_with("1", R"(["00000000-0000-4000-8000-0000000000g1"])"), false},
      {"list as null", reaction_with("1", "null"), false},
      {"list as an object", reaction_with("1", "{}"), false},
      {"one bad element fails the list", reaction_with("1", "[" + q(A1) + ",1]"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(decodes<Reaction>(c.text), c.ok) << c.name;

  // Accepting capitals is not enough: both spellings must give equal records, or the same user
  // would count as two when ids are compared.
  auto upper = service<Reaction>(reaction_with("1", "[" + q("00000000-0000-4000-8000-0000000000A1") + "]"));
  auto lower = service<Reaction>(reaction_with("1", "[" + q(A1) + "]"));
  ASSERT_TRUE(upper && lower);
  EXPECT_EQ(*upper, *lower);
  auto repeated = service<Reaction>(reaction_with("7", "[" + q(A1) + "," + q(A1) + "]"));
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->user_ids.size(), 2u);  // repeats stay; nothing is compared with count
}

TEST(ServiceAnswerTest, NestingPastTheLimitFailsButSkippedValuesAreNotCounted) {
  // Gives depth opening brackets followed by as many closing ones: nested(2) is "[[]]", a list
  // that holds one empty list. The innermost list is empty, so no element type ever has to be
  // read.
  auto nested = [](int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); };
  // An unknown key's value is scanned, not counted: any depth is skipped.
  EXPECT_TRUE(decodes<Draft>(R"({"x":)" + nested(5000) + R"(,"text":"","updated_at":"t"})"));
  // A known list counts: the page is level 1, its items level 2.
  EXPECT_TRUE(decodes<std::vector<std::vector<Uuid>>>(nested(2)));
  // With the limit lowered to 2, the three lists of "[[[]]]" fail on the third level. Since lists
  // this deep are fine in the target type, the limit alone is the reason for the refusal.
  json::Limits tight;
  tight.max_depth = 2;
  EXPECT_FALSE(json::read_text<std::vector<std::vector<std::vector<Uuid>>>>(nested(3), json::Rules::service, tight));
  // Kept values count from the outermost: 127 levels read, a 128th fails.
  EXPECT_TRUE(decodes<boost::json::value>(nested(127)));
  // A boost::json::value keeps the whole tree, so its levels do count, unlike those of the skipped
  // key above with its 5000. This pair pins the default limit on both sides; changing that default
  // means changing these two numbers.
  EXPECT_FALSE(decodes<boost::json::value>(nested(128)));
}

// ---- each record's keys -----------------------------------------------------------

struct RecordCase {
  std::string name;
  std::function<bool(std::string_view)> decode;
  std::string text;
  bool ok;
};

// Uses EXPECT, so a failing row does not hide those after it. The name and the text are printed
// because many texts are put together from pieces and cannot be searched for in the source.
void run(const std::vector<RecordCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(c.decode(c.text), c.ok) << c.name << ": " << c.text;
}

// Puts braces round a member list. The heads below have no comma at their end, so whatever is
// added to them starts with one.
std::string obj(std::string_view members) { return "{" + std::string(members) + "}"; }

// The tables from here on tell three sorts of keys apart. A required key fails when missing or
// null. A defaulted key may be missing but not null: a sticker without emoji reads as "", one with
// "emoji":null fails. An optional key may be either.
TEST(ServiceAnswerTest, MessagePartsEdgeCases) {
  const std::string reply_head = "\"id\":" + q(M1) + ",\"seq\":3,\"sender_id\":" + q(A1);
  // Leaves out format, sha256 and emoji, since those are what the sticker rows vary. A key in the
  // head could not be varied, because writing it a second time would be refused as a repeat.
  const std::string sticker_head = "\"id\":" + q(S1) + ",\"pack_id\":" + q(A2) +
                                   R"(,"content_type":"image/webp","width":1,"height":1,"size_bytes":1)";
  const std::string preview_head = "\"id\":" + q(S1) + R"(,"url":"u")";
  // The numeric rows sit one past the range: 256 for an 8-bit choice, 4294967296 for the unsigned
  // voter count, 2147483648 for the signed image width. A reply_count of -1 is refused, although
  // the count of a reaction may be negative. The words of kind and format must match in letter
  // case too.
  run({
      {"reply without snippet", decodes<ReplyPreview>, obj(reply_head + R"(,"kind":"text","deleted":true)"), true},
      {"reply kind outside the table", decodes<ReplyPreview>, obj(reply_head + R"(,"kind":"call","deleted":true)"), false},
      {"reply kind in capitals", decodes<ReplyPreview>, obj(reply_head + R"(,"kind":"Text","deleted":true)"), false},
      {"reply without deleted", decodes<ReplyPreview>, obj(reply_head + R"(,"kind":"text")"), false},
      {"reply empty", decodes<ReplyPreview>, "{}", false},
      {"forward without message_id", decodes<ForwardInfo>, obj("\"sender_id\":" + q(A1) + R"(,"sent_at":"t")"), true},
      {"forward without sent_at", decodes<ForwardInfo>, obj("\"sender_id\":" + q(A1)), false},
      {"reaction count 1.0", decodes<Reaction>, reaction_with("1.0"), false},
      {"poll my_choices 256", decodes<Poll>, R"({"question":"q","options":[],"multi":false,"my_choices":[256],"voters":0})", false},
      {"poll my_choices -1", decodes<Poll>, R"({"question":"q","options":[],"multi":false,"my_choices":[-1],"voters":0})", false},
      {"poll voters past 32 bits", decodes<Poll>, R"({"question":"q","options":[],"multi":false,"my_choices":[],"voters":4294967296})", false},
      {"poll options null", decodes<Poll>, R"({"question":"q","options":null,"multi":false,"my_choices":[],"voters":0})", false},
      {"poll option without voters", decodes<Poll>, R"({"question":"q","options":[{"text":"a"}],"multi":false,"my_choices":[],"voters":0})", false},
      {"preview with only its three keys", decodes<LinkPreview>, obj(preview_head + R"(,"has_image":true)"), true},
      {"preview without has_image", decodes<LinkPreview>, obj(preview_head), false},
      {"preview image_width past 32 bits", decodes<LinkPreview>, obj(preview_head + R"(,"has_image":true,"image_width":2147483648)"), false},
      {"thread with only its count", decodes<ThreadSummary>, R"({"reply_count":0})", true},
      {"thread repliers null", decodes<ThreadSummary>, R"({"reply_count":0,"repliers":null})", false},
      {"thread count -1", decodes<ThreadSummary>, R"({"reply_count":-1})", false},
      {"sticker without emoji", decodes<Sticker>, obj(sticker_head + R"(,"format":"static","sha256":"x")"), true},
      {"sticker emoji null", decodes<Sticker>, obj(sticker_head + R"(,"emoji":null,"format":"static","sha256":"x")"), false},
      {"sticker format in capitals", decodes<Sticker>, obj(sticker_head + R"(,"format":"WEBM","sha256":"x")"), false},
      {"sticker format one-key form", decodes<Sticker>, obj(sticker_head + R"(,"format":{"webm":null},"sha256":"x")"), false},
      {"sticker without sha256", decodes<Sticker>, obj(sticker_head + R"(,"format":"webm")"), false},
  });
  // Shows what the missing keys turn into: repliers becomes an empty list, while following,
  // last_reply_at and last_reply_seq hold no value. A missing following is thus kept apart from a
  // false one.
  auto thread = service<ThreadSummary>(R"({"reply_count":0})");
  ASSERT_TRUE(thread);
  EXPECT_TRUE(thread->repliers.empty());
  EXPECT_FALSE(thread->following || thread->last_reply_at || thread->last_reply_seq);
  auto sticker = service<Sticker>(obj(sticker_head + R"(,"format":"webm","sha256":"x")"));
  ASSERT_TRUE(sticker);
  EXPECT_EQ(sticker->format, StickerFormat::webm);
  EXPECT_EQ(sticker->emoji, "");
}

TEST(ServiceAnswerTest, AttachmentsPollOptionsAndMessageKinds) {
  // Five of the six required keys; status is left to the rows. The rows that vary kind or
  // size_bytes write the whole object out instead, because adding either key to this head would
  // make it a repeat, and the row would fail for that reason.
  const std::string head = "\"id\":" + q(F1) + R"(,"kind":"file","filename":"a","size_bytes":1,"created_at":"t")";
  // The last row shows how far one bad word reaches: the first message is fine, and the second has
  // one good attachment and one with the status "lost", yet the whole page is refused. No item is
  // dropped silently and no unknown status is replaced by a default.
  run({
      {"only the six required keys", decodes<Attachment>, obj(head + R"(,"status":"ready")"), true},
      {"encrypted null", decodes<Attachment>, obj(head + R"(,"status":"ready","encrypted":null)"), false},
      {"has_thumb null", decodes<Attachment>, obj(head + R"(,"status":"ready","has_thumb":null)"), false},
      {"status deleted", decodes<Attachment>, obj(head + R"(,"status":"deleted")"), true},
      {"status in capitals", decodes<Attachment>, obj(head + R"(,"status":"Ready")"), false},
      {"status outside the table", decodes<Attachment>, obj(head + R"(,"status":"quarantined")"), false},
      {"status as one-key form", decodes<Attachment>, obj(head + R"(,"status":{"ready":null})"), false},
      {"kind image", decodes<Attachment>, obj("\"id\":" + q(F1) + R"(,"kind":"image","filename":"a","size_bytes":1,"status":"ready","created_at":"t")"), false},
      {"duration_ms past 32 bits", decodes<Attachment>, obj(head + R"(,"status":"ready","duration_ms":2147483648)"), false},
      {"size_bytes as a string", decodes<Attachment>, obj("\"id\":" + q(F1) + R"(,"kind":"file","filename":"a","size_bytes":"1","status":"ready","created_at":"t")"), false},
      {"voice message", decodes<Message>, message("voice", R"("created_at":"t")"), true},
      {"Voice message", decodes<Message>, message("Voice", R"("created_at":"t")"), false},
      {"a page with one unknown status", decodes<MessagePage>,
       R"({"has_more":false,"items":[)" + message("file", R"("created_at":"t")") + "," +
           message("file", R"("attachments":[)" + obj(head + R"(,"status":"ready")") + "," + obj(head + R"(,"status":"lost")") +
                               R"(],"created_at":"t")") +
           "]}",
       false},
  });
  // Missing flags read as false and missing optional keys as no value, so an attachment with just
  // its required keys can be used without further checks on how it was sent.
  auto a = service<Attachment>(obj(head + R"(,"status":"ready")"));
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->encrypted || a->has_thumb);
  EXPECT_FALSE(a->content_type || a->duration_ms || a->rejected_reason || a->sha256 || a->width || a->height ||
               a->preview);
  // The same voter twice beside a total of 0: as with reactions, the list is kept as sent and is
  // not compared with the number.
  auto p = service<Poll>(R"({"question":"q","options":[{"text":"a","voters":[")" + A1 + R"(",")" + A1 +
                         R"("]}],"multi":false,"my_choices":[],"voters":0})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->options[0].voters.size(), 2u);
}

TEST(ServiceAnswerTest, MessageKindHasOneTextPerValue) {
  // The first element spells out std::pair because the element type is deduced from it; the bare
  // braces after it take on that type.
  for (auto [text, kind] : {std::pair{"text", MessageKind::text}, {"file", MessageKind::file},
                            {"voice", MessageKind::voice}, {"system", MessageKind::system},
                            {"encrypted", MessageKind::encrypted}}) {
    auto k = parse_message_kind(text);
    ASSERT_TRUE(k) << text;
    EXPECT_EQ(*k, kind);
    // write_message_kind() writes the key "kind" together with its value, so it needs an open
    // object round it. For MessageKind::text the writer then holds {"kind":"text"}.
    json::Writer w;
    w.begin_object();
    write_message_kind(w, kind);
    w.end_object();
    EXPECT_EQ(w.text(), std::string(R"({"kind":")") + text + "\"}");
  }
  // A word outside the table is an error, not a fallback as with the kind of a conversation. The
  // message must name the refused word and the five accepted ones, each in backquotes, so that a
  // log line explains itself.
  auto call = parse_message_kind("call");
  ASSERT_FALSE(call);
  for (std::string_view word : {"`call`", "`text`", "`file`", "`voice`", "`system`", "`encrypted`"})
    EXPECT_NE(call.error().reason.find(word), std::string::npos) << word << ": " << call.error().reason;
  EXPECT_FALSE(parse_message_kind("Text"));
  // The one-key form belongs to stored and realtime data only.
  auto value = json::parse(R"({"voice":null})");
  ASSERT_TRUE(value);
  EXPECT_EQ(read_message_kind_value(*value), MessageKind::voice);
  // The same text goes through readers with different rules: strict must refuse it, stored must
  // read it as voice. The rules belong to the reader, so read_message_kind_json() needs no
  // argument for them.
  json::TextReader strict(R"({"voice":null})", json::Rules::service);
  EXPECT_FALSE(read_message_kind_json(strict));
  json::TextReader stored(R"({"voice":null})", json::Rules::stored);
  EXPECT_EQ(read_message_kind_json(stored), MessageKind::voice);
  // The limits of the one-key form: even under the stored rules the object must have exactly one
  // key and its value must be null. Bare numbers and null are no kinds either.
  for (std::string_view bad : {"1", "null", R"({"voice":1})", R"({"voice":null,"text":null})"}) {
    json::TextReader src(bad, json::Rules::stored);
    EXPECT_FALSE(read_message_kind_json(src)) << bad;
  }
}

TEST(ServiceAnswerTest, MessageAndPageEdgeCases) {
  // One valid message as a ready-made list, shared by both page types. The rows add the keys of
  // the page itself, so a refusal comes from those and not from the item.
  const std::string page_items = R"("items":[)" + message("text", R"("created_at":"t")") + "]";
  // The seven required keys of a message and nothing else. It is written out because message()
  // also puts in rev, and the check at the end needs a message without it.
  const std::string required_only = R"({"id":")" + M1 + R"(","conversation_id":")" + C1 + R"(","seq":1,"sender_id":")" +
                                    A1 + R"(","client_msg_id":")" + K1 + R"(","kind":"text","created_at":"t"})";
  // Rows that leave out client_msg_id or set kind to null are spelled out in full, since message()
  // writes both keys in every case. hidden_ids is a defaulted key: missing gives an empty list,
  // null fails, and so does an entry that is no UUID. The last row has the unknown keys cursor and
  // served_by, which must not harm the page.
  run({
      {"no client_msg_id", decodes<Message>,
       R"({"id":")" + M1 + R"(","conversation_id":")" + C1 + R"(","seq":1,"sender_id":")" + A1 +
           R"(","kind":"text","created_at":"t"})",
       false},
      {"no created_at", decodes<Message>, message("text", R"("body":"x")"), false},
      {"reactions null", decodes<Message>, message("text", R"("reactions":null,"created_at":"t")"), false},
      {"body null", decodes<Message>, message("text", R"("body":null,"created_at":"t")"), true},
      {"body twice, first null", decodes<Message>, message("text", R"("body":null,"body":"x","created_at":"t")"), false},
      {"kind null", decodes<Message>,
       R"({"id":")" + M1 + R"(","conversation_id":")" + C1 + R"(","seq":1,"sender_id":")" + A1 + R"(","client_msg_id":")" +
           K1 + R"(","kind":null,"created_at":"t"})",
       false},
      {"mention that is no UUID", decodes<Message>, message("text", R"("mentions":["ann"],"created_at":"t")"), false},
      {"history page with items and has_more", decodes<MessagePage>, obj(page_items + R"(,"has_more":false)"), true},
      {"history page without has_more", decodes<MessagePage>, obj(page_items), false},
      {"history page has_more_after null", decodes<MessagePage>, obj(page_items + R"(,"has_more":true,"has_more_after":null)"), true},
      {"history page items null", decodes<MessagePage>, R"({"items":null,"has_more":false})", false},
      {"change page without hidden_ids", decodes<MessageChanges>, obj(page_items + R"(,"has_more":false,"last_rev":1)"), true},
      {"change page hidden_ids null", decodes<MessageChanges>, obj(page_items + R"(,"has_more":false,"last_rev":1,"hidden_ids":null)"), false},
      {"change page without last_rev", decodes<MessageChanges>, obj(page_items + R"(,"has_more":false)"), false},
      {"change page hidden id no UUID", decodes<MessageChanges>, obj(page_items + R"(,"has_more":false,"last_rev":1,"hidden_ids":["x"])"), false},
      {"page of messages with one bad message", decodes<MessagePage>,
       R"({"has_more":false,"items":[)" + required_only + "," + message("text", R"("seq":2)") + "]}", false},
      {"keys a newer service adds", decodes<MessageChanges>,
       obj(page_items + R"(,"cursor":{"a":1},"has_more":false,"last_rev":1,"served_by":"x")"), true},
  });
  // For a missing has_more_after, from_seq or to_seq the page holds no value, so a caller can tell
  // "not said" from false or 0.
  auto page = service<MessagePage>(obj(page_items + R"(,"has_more":true)"));
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->has_more_after || page->from_seq || page->to_seq);
  auto changes = service<MessageChanges>(obj(page_items + R"(,"has_more":false,"last_rev":-1)"));
  ASSERT_TRUE(changes);
  EXPECT_TRUE(changes->hidden_ids.empty());
  // A message without rev reads as revision 0, its flags as false and its nested records as
  // absent.
  auto m = service<Message>(required_only);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->rev, 0);
  EXPECT_FALSE(m->silent || m->also_in_chat || m->body || m->poll || m->sticker || m->thread || m->attachment);
}

// The shortest summary that reads, with further members appended as raw JSON. kind is raw JSON
// too, quotes included, which lets the rows pass null or an object. An empty extra adds no comma,
// as a trailing one would make the text invalid.
std::string summary_with(std::string_view extra, std::string_view kind = R"("group")") {
  std::string out = "{\"id\":" + q(C1) + ",\"kind\":" + std::string(kind) +
                    R"(,"last_seq":-1,"last_read_seq":0,"unread_count":0,"muted":false)";
  if (!extra.empty()) out += "," + std::string(extra);
  return out + "}";
}

TEST(ServiceAnswerTest, ConversationSummaryEdgeCases) {
  // settings shows the difference between missing and wrong: left out, it takes defaults, but {}
  // and null fail, since a settings object needs sound and mention_alerts. moderation needs its
  // permissions key, though that object may be empty. The kind takes any string, even "", but not
  // null and not the one-key form. A failure inside last_message or other_user fails the summary,
  // and one bad summary fails the chat list.
  run({
      {"settings empty object", decodes<ConversationSummary>, summary_with(R"("settings":{})"), false},
      {"settings null", decodes<ConversationSummary>, summary_with(R"("settings":null)"), false},
      {"settings with sound and mention_alerts", decodes<ConversationSummary>, summary_with(R"("settings":{"sound":"x","mention_alerts":true})"), true},
      {"moderation with empty permissions", decodes<ConversationSummary>, summary_with(R"("moderation":{"permissions":{}})"), true},
      {"moderation empty", decodes<ConversationSummary>, summary_with(R"("moderation":{})"), false},
      {"moderation permissions null", decodes<ConversationSummary>, summary_with(R"("moderation":{"permissions":null})"), false},
      {"request null", decodes<ConversationSummary>, summary_with(R"("request":null)"), true},
      {"request without state", decodes<ConversationSummary>, summary_with(R"("request":{"by_user_id":")" + A1 + "\"}"), false},
      {"kind space", decodes<ConversationSummary>, summary_with("", R"("space")"), true},
      {"kind DM", decodes<ConversationSummary>, summary_with("", R"("DM")"), true},
      {"kind empty", decodes<ConversationSummary>, summary_with("", R"("")"), true},
      {"kind null", decodes<ConversationSummary>, summary_with("", "null"), false},
      {"kind one-key form", decodes<ConversationSummary>, summary_with("", R"({"dm":null})"), false},
      {"title twice, first null", decodes<ConversationSummary>, summary_with(R"("title":null,"title":"x")"), false},
      {"member_count past 32 bits", decodes<ConversationSummary>, summary_with(R"("member_count":2147483648)"), false},
      {"slow_mode_seconds -1", decodes<ConversationSummary>, summary_with(R"("moderation":{"permissions":{},"slow_mode_seconds":-1})"), false},
      {"unread_count 3.0", decodes<ConversationSummary>, summary_with(R"("unread_count":3.0)"), false},
      {"encrypted null", decodes<ConversationSummary>, summary_with(R"("encrypted":null)"), false},
      {"last_rev null", decodes<ConversationSummary>, summary_with(R"("last_rev":null)"), false},
      {"marked_unread null", decodes<ConversationSummary>, summary_with(R"("settings":{"sound":"x","mention_alerts":true,"marked_unread":null})"), false},
      {"can_send null", decodes<ConversationSummary>, summary_with(R"("moderation":{"permissions":{},"can_send":null})"), false},
      {"permission null", decodes<ConversationSummary>, summary_with(R"("moderation":{"permissions":{"pin":null}})"), false},
      {"last_message that fails", decodes<ConversationSummary>, summary_with(R"("last_message":{})"), false},
      {"other_user that fails", decodes<ConversationSummary>, summary_with(R"("other_user":{"id":")" + A1 + "\"}"), false},
      {"chat list with a summary without muted", decodes<Items<ConversationSummary>>,
       R"({"items":[)" + summary_with("") + R"(,{"id":")" + C1 + R"(","kind":"dm","last_seq":1,"last_read_seq":1,"unread_count":0}]})",
       false},
  });
  auto s = service<ConversationSummary>(summary_with(""));
  ASSERT_TRUE(s);
  // Missing settings must equal default_chat_settings(), with the sound "default" and mention
  // alerts switched on. A plain empty value would leave the sound blank.
  EXPECT_EQ(s->settings, default_chat_settings());
  EXPECT_EQ(s->settings.sound, "default");
  EXPECT_TRUE(s->settings.mention_alerts);
  EXPECT_FALSE(s->encrypted || s->large || s->title || s->other_user || s->draft || s->last_message ||
               s->last_message_at || s->channel || s->photo || s->moderation || s->request);
  EXPECT_EQ(s->last_rev + s->scheduled_count + s->member_count + s->cleared_seq, 0);
  // "DM" differs from a known kind in letter case and becomes other. A conversation of a kind this
  // client does not know stays in the list, whereas an unknown message kind is refused.
  EXPECT_EQ(service<ConversationSummary>(summary_with("", R"("DM")"))->kind, ConversationKind::other);
  // A moderation object with empty permissions must equal a default-constructed Moderation, so the
  // reader's defaults and the type's own cannot drift apart. They are permissive: can_send is true
  // and pin is "everyone". The request state "?" is kept as sent.
  auto moderated = service<ConversationSummary>(summary_with(R"("moderation":{"permissions":{}},"request":{"state":"?","by_user_id":")" + A1 + "\"}"));
  ASSERT_TRUE(moderated);
  EXPECT_EQ(moderated->moderation, Moderation{});
  EXPECT_TRUE(moderated->moderation->can_send);
  EXPECT_EQ(moderated->moderation->permissions.pin, "everyone");
  EXPECT_EQ(moderated->request->state, "?");
}

// A user with the four required-looking head members and raw JSON for status, so that rows can
// pass null. extra is appended after a comma, or left out altogether when empty.
std::string user_with(std::string_view extra, std::string_view status = R"("active")") {
  std::string out = "{\"id\":" + q(A1) + R"(,"username":"u","display_name":"U","status":)" + std::string(status);
  if (!extra.empty()) out += "," + std::string(extra);
  return out + "}";
}

// Wraps a single member in a page, so the rows test Member through the list that carries it. The
// fixed last_read_seq is 1; rows that need another value write the page out, as the key may not
// appear twice.
std::string member_page(std::string_view member_extra, std::string_view role = R"("member")") {
  return R"({"items":[{"user":)" + user_with("") + R"(,"role":)" + std::string(role) + R"(,"last_read_seq":1)" +
         (member_extra.empty() ? "" : ",") + std::string(member_extra) + "}]}";
}

TEST(ServiceAnswerTest, ChannelDraftUserAndMemberEdgeCases) {
  const std::string channel_head = "\"space_id\":" + q(A2) + R"(,"visibility":"hidden")";
  // An empty thread_root_id fails although the key is optional: "" is a string and no UUID, and
  // absence is said by null or by leaving the key out. The status of a user and the role of a
  // member are closed lists in exact letter case. last_seen may be null or missing, but "today" is
  // refused. A photo needs its keys, while custom_status may be {}.
  run({
      {"channel can_post null", decodes<ChannelInfo>, obj(channel_head + R"(,"posting_policy":"x","can_post":null)"), false},
      {"channel without posting_policy", decodes<ChannelInfo>, obj(channel_head), false},
      {"channel visibility null", decodes<ChannelInfo>, obj("\"space_id\":" + q(A2) + R"(,"visibility":null,"posting_policy":"x")"), false},
      {"draft empty thread_root_id", decodes<Draft>, R"({"thread_root_id":"","text":"","updated_at":"t"})", false},
      {"draft empty text", decodes<Draft>, R"({"text":"","updated_at":"t"})", true},
      {"user status Active", decodes<User>, user_with("", R"("Active")"), false},
      {"user status deleted", decodes<User>, user_with("", R"("deleted")"), false},
      {"user status null", decodes<User>, user_with("", "null"), false},
      {"user last_seen never", decodes<User>, user_with(R"("last_seen":"never")"), true},
      {"user last_seen null", decodes<User>, user_with(R"("last_seen":null)"), true},
      {"user last_seen outside the five", decodes<User>, user_with(R"("last_seen":"today")"), false},
      {"user photo empty", decodes<User>, user_with(R"("photo":{})"), false},
      {"user custom_status empty", decodes<User>, user_with(R"("custom_status":{})"), true},
      {"user deleted null", decodes<User>, user_with(R"("deleted":null)"), false},
      {"user with a key added later", decodes<User>, user_with(R"("pronouns":"they")"), true},
      {"member page", decodes<Page<Member>>, member_page(""), true},
      {"member admin null", decodes<Page<Member>>, member_page(R"("admin":null)"), false},
      {"member role Owner", decodes<Page<Member>>, member_page("", R"("Owner")"), false},
      {"member role admin", decodes<Page<Member>>, member_page("", R"("admin")"), false},
      {"member last_read_seq a fraction", decodes<Page<Member>>,
       R"({"items":[{"user":)" + user_with("") + R"(,"role":"member","last_read_seq":1.5}]})", false},
      {"member last_read_seq 2^63", decodes<Page<Member>>,
       R"({"items":[{"user":)" + user_with("") + R"(,"role":"member","last_read_seq":9223372036854775808}]})", false},
      {"member without user", decodes<Page<Member>>, R"({"items":[{"role":"member","last_read_seq":1}]})", false},
      {"page without items", decodes<Page<Member>>, R"({"next_cursor":"x"})", false},
      {"page items null", decodes<Page<Member>>, R"({"items":null})", false},
      {"page cursor null", decodes<Page<Member>>, R"({"items":[],"next_cursor":null})", true},
  });
  // can_post defaults to true when the key is missing, unlike the other flags checked in this
  // test, deleted and admin, which default to false.
  auto channel = service<ChannelInfo>(obj(channel_head + R"(,"posting_policy":"x")"));
  ASSERT_TRUE(channel);
  EXPECT_TRUE(channel->can_post);
  EXPECT_EQ(channel->visibility, "hidden");
  auto status = service<User>(user_with(R"("custom_status":{})"));
  // The first half of the condition guards the second. An empty custom_status object is present
  // with default fields, which is not the same as no custom_status.
  ASSERT_TRUE(status && status->custom_status);
  EXPECT_EQ(*status->custom_status, CustomStatus{});
  EXPECT_FALSE(status->deleted);
  auto page = service<Page<Member>>(member_page(""));
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->items[0].admin);
  EXPECT_FALSE(page->next_cursor);
  // -1 is a valid last_read_seq and must arrive as -1, not be clamped to 0.
  auto negative = service<Page<Member>>(R"({"items":[{"user":)" + user_with("") + R"(,"role":"owner","last_read_seq":-1}]})");
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->items[0].last_read_seq, -1);
}

// The shortest conversation that reads. The member list has a parameter of its own because it is
// required: the default gives an empty list, "" drops the key and its comma, and other text puts
// in a bad value.
std::string details_with(std::string_view extra, std::string_view members = R"("members":[])") {
  std::string out = "{\"id\":" + q(C1) + R"(,"kind":"group","created_by":)" + q(A1) +
                    R"(,"last_seq":5,"created_at":"t")";
  if (!members.empty()) out += "," + std::string(members);
  if (!extra.empty()) out += "," + std::string(extra);
  return out + "}";
}

TEST(ServiceAnswerTest, ConversationDetailsEdgeCases) {
  // The row with summary keys gives unread_count, settings, draft and last_message values that
  // would fail in a ConversationSummary. A Conversation does not know these keys, so they are
  // skipped without a look at their types. member_count is a signed 32-bit number: -1 reads,
  // 2147483648 does not.
  run({
      {"required keys and an empty member list", decodes<Conversation>, details_with(""), true},
      {"empty object", decodes<Conversation>, "{}", false},
      {"without members", decodes<Conversation>, details_with("", ""), false},
      {"members null", decodes<Conversation>, details_with("", R"("members":null)"), false},
      {"title null", decodes<Conversation>, details_with(R"("title":null)"), true},
      {"encrypted null", decodes<Conversation>, details_with(R"("encrypted":null)"), false},
      {"large null", decodes<Conversation>, details_with(R"("large":null)"), false},
      {"member_count 2^31", decodes<Conversation>, details_with(R"("member_count":2147483648)"), false},
      {"member_count -1", decodes<Conversation>, details_with(R"("member_count":-1)"), true},
      {"last_seq 12.0", decodes<Conversation>, details_with(R"("last_seq":12.0)"), false},
      {"summary keys are skipped", decodes<Conversation>,
       details_with(R"("unread_count":"x","settings":null,"draft":[],"last_message":{"id":1})"), true},
      {"title twice", decodes<Conversation>, details_with(R"("title":null,"title":"T")"), false},
      {"photo empty", decodes<Conversation>, details_with(R"("photo":{})"), false},
  });
  // Written out in full because details_with() fixes the kind as "group". The unknown kind "space"
  // becomes other, the same fallback as in a summary.
  EXPECT_EQ(service<Conversation>(R"({"id":")" + C1 + R"(","kind":"space","created_by":")" + A1 +
                                   R"(","last_seq":-1,"created_at":"t","members":[]})")
                ->kind,
            ConversationKind::other);
  // With just the required keys and an empty member list, flags are false, optional parts hold no
  // value and the three numbers read as 0.
  auto c = service<Conversation>(details_with(""));
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->encrypted || c->large || c->title || c->channel || c->photo || c->moderation || c->request);
  EXPECT_EQ(c->last_rev + c->member_count + c->cleared_seq, 0);
}

}  // namespace
}  // namespace murmelo::core
