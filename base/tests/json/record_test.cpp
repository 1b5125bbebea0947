// Declared records read by both rule sets, from text and from parsed values.

#include <string>

#include <gtest/gtest.h>

#include "test_records.h"

namespace {

namespace json = murmelo::json;
using fixture::ChatKind;
using fixture::Limits64;
using fixture::Status;
using fixture::Summary;
using fixture::User;
using json::ErrorKind;
using json::Rules;

// Held as a std::string so that the tests can join it to raw literals with +, which two plain char
// pointers do not allow.
const std::string kId = fixture::kId;

// Reads text three ways: as text by the service rules, as text by the stored
// rules, and as a value parsed first (stored rules).
struct Outcome {
  bool service;
  bool stored_text;
  bool stored_value;
};

// Runs the three reads independently, so a text refused on one path is still tried on the others.
// Only success is kept and the errors are dropped; tests that care about error texts call the
// readers themselves.
template <class T>
Outcome outcome(const std::string& text) {
  // The last member starts as false and stays so if the text does not parse at all.
  Outcome o{json::read_text<T>(text, Rules::service).has_value(),
            json::read_text<T>(text, Rules::stored).has_value(), false};
  auto parsed = json::parse(text);
  // The && keeps *parsed from being touched when parsing failed.
  o.stored_value = parsed && json::read_value<T>(*parsed).has_value();
  return o;
}

struct PathCase {
  const char* name;
  std::string text;
  Outcome want;
};

// Each row lists the wanted results in the order service text, stored text, stored value. The
// first two part where only the stored rules take a form: a record as an array, or a unit enum as
// {"active":null}. The last two part on repeated known keys, which a reader of text sees and
// refuses, while a parsed object has already settled on one entry. Unknown keys may repeat on each
// path.
TEST(Record, ReadingRulesOnEachPath) {
  // Holds three of the four required members of User without the closing brace or a status, so
  // that each row can add its own status and extra keys. A row that uses it without giving a
  // status would fail for the missing field and not for what its name says.
  const std::string user = R"("id":")" + kId + R"(","username":"ana","display_name":"Ana")";
  const std::vector<PathCase> cases = {
      {"object", "{" + user + R"(,"status":"active"})", {true, true, true}},
      {"known key twice", "{" + user + R"(,"status":"active","phone":null,"phone":"1"})", {false, false, true}},
      {"known key twice, first null", "{" + user + R"(,"status":"active","photo":null,"photo":null})",
       {false, false, true}},
      {"unknown key twice", "{" + user + R"(,"status":"active","x":{"a":[1]},"x":[{}]})", {true, true, true}},
      {"array form", R"([")" + kId + R"(","ana","Ana","active"])", {false, true, true}},
      {"array form with optionals", R"([")" + kId + R"(","ana","Ana","active",null,null,true])",
       {false, true, true}},
      {"array form too short", R"([")" + kId + R"(","ana","Ana"])", {false, false, false}},
      {"array form too long", R"([")" + kId + R"(","ana","Ana","active",null,null,true,1])",
       {false, false, false}},
      {"empty array", "[]", {false, false, false}},
      {"unit enum object", "{" + user + R"(,"status":{"active":null}})", {false, true, true}},
      {"enum object with value", "{" + user + R"(,"status":{"active":1}})", {false, false, false}},
      {"enum object with two keys", "{" + user + R"(,"status":{"active":null,"x":null}})",
       {false, false, false}},
      {"empty enum object", "{" + user + R"(,"status":{}})", {false, false, false}},
      {"enum in other case", "{" + user + R"(,"status":"Active"})", {false, false, false}},
      {"enum null", "{" + user + R"(,"status":null})", {false, false, false}},
      {"enum number", "{" + user + R"(,"status":1})", {false, false, false}},
      {"empty object", "{}", {false, false, false}},
      {"key in other case", R"({"ID":")" + kId + R"(","username":"a","display_name":"A","status":"active"})",
       {false, false, false}},
      {"string", R"("user")", {false, false, false}},
      {"defaulted null", "{" + user + R"(,"status":"active","deleted":null})", {false, false, false}},
      {"optional of wrong form", "{" + user + R"(,"status":"active","phone":5})", {false, false, false}},
      {"nested record as array", "{" + user + R"(,"status":"active","photo":[")" + kId + R"(","t"]})",
       {false, true, true}},
  };
  for (const auto& c : cases) {
    Outcome got = outcome<User>(c.text);
    // Soft checks, so one run reports every row and path that differs, not just the first.
    EXPECT_EQ(got.service, c.want.service) << c.name << " (service)";
    EXPECT_EQ(got.stored_text, c.want.stored_text) << c.name << " (stored text)";
    EXPECT_EQ(got.stored_value, c.want.stored_value) << c.name << " (stored value)";
  }
}

// Repeats are settled while parsing, before read_value runs: "1" then "2" leaves "2". The same
// text given to read_text would be refused as a duplicate field, so the two entry points differ on
// purpose for such input.
TEST(Record, ParsedValueKeepsTheLaterKey) {
  auto v = json::parse(R"({"id":")" + kId +
                       R"(","username":"a","display_name":"A","status":"active","phone":"1","phone":"2"})");
  ASSERT_TRUE(v);
  auto u = json::read_value<User>(*v);
  // The streamed part is evaluated only when the assertion fails, so error() is not called on a
  // successful result. The same pattern is used throughout these tests.
  ASSERT_TRUE(u) << u.error().describe();
  EXPECT_EQ(u->phone, "2");
}

// Only the first missing field is reported, and the record's declaration decides which that is,
// not the order of the text. {"kind":"dm"} lacks both id and last_seq, and id is named because it
// is declared first.
TEST(Record, MissingFieldsNamedInDeclarationOrder) {
  struct Case {
    std::string text;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"{}", "missing field `id`"},
      {R"({"kind":"dm"})", "missing field `id`"},
      {R"({"id":")" + kId + R"("})", "missing field `kind`"},
      {R"({"id":")" + kId + R"(","kind":"dm"})", "missing field `last_seq`"},
  };
  for (const auto& c : cases) {
    auto r = json::read_text<Summary>(c.text, Rules::service);
    // Must come before the calls to error(), which have something to report only when the read
    // failed.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, ErrorKind::missing_field);
    EXPECT_EQ(r.error().reason, c.reason);
  }
  // This text also lacks id, kind and last_seq, yet the repeat is what gets reported: it is found
  // while keys are being read, whereas a field is known to be missing only when the object ends.
  // The first null counts as a use of the key.
  auto dup = json::read_text<Summary>(R"({"title":null,"title":"x"})", Rules::service);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().kind, ErrorKind::duplicate_field);
  EXPECT_EQ(dup.error().reason, "duplicate field `title`");
}

// The path names each level from the outside in, with array positions counted from zero. The first
// member is valid and the second has a bad id, so the failure lies at members[1].id, with [0] in
// front when the Summary itself sits in an array. describe() puts the path, a colon and the reason
// together.
TEST(Record, ErrorPathPointsAtTheValue) {
  const std::string text = R"({"id":")" + kId + R"(","kind":"dm","last_seq":1,"members":[)" +
                           R"({"id":")" + kId + R"(","username":"a","display_name":"A","status":"active"},)" +
                           R"({"id":"nope","username":"b","display_name":"B","status":"active"}]})";
  auto r = json::read_text<std::vector<Summary>>("[" + text + "]", Rules::service);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::invalid_value);
  EXPECT_EQ(r.error().path, "[0].members[1].id");
  EXPECT_EQ(r.error().describe(), "[0].members[1].id: invalid UUID");

  // A key written with escapes is named decoded, also after deeper levels opened.
  std::string escaped = text;
  escaped.replace(escaped.find("\"members\""), 9, R"("m\u0065mbers")");
  auto e = json::read_text<Summary>(escaped, Rules::service);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().path, "members[1].id");

  // Parsing succeeds because "nope" is a well-formed string; it is the typed read below that
  // refuses it, and it must report the same path as the text reader.
  auto parsed = json::parse("[" + text + "]");
  ASSERT_TRUE(parsed);
  auto v = json::read_value<std::vector<Summary>>(*parsed);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().path, "[0].members[1].id");
}

// Checks the wording for three shapes that cannot be a Summary. Callers may see these texts, so
// the kind found and the record name are both compared exactly.
TEST(Record, ShapeTextsOnTypeAndLengthErrors) {
  auto t = json::read_text<Summary>("null", Rules::stored);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().reason, "invalid type: null, expected struct Summary");
  // Two elements stop short of last_seq, the fourth field and a required one. The message gives
  // the full count of declared fields, 10, not the 4 that would be enough.
  auto a = json::read_text<Summary>(R"([")" + kId + R"(","dm"])", Rules::stored);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().kind, ErrorKind::invalid_length);
  EXPECT_EQ(a.error().reason, "invalid length 2, expected struct Summary with 10 elements");
  // These four elements would do under the stored rules, as the next test shows for the same
  // layout. The service rules refuse the array as a type before its length matters.
  auto s = json::read_text<Summary>(R"([")" + kId + R"(","dm",null,4])", Rules::service);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().reason, "invalid type: array, expected struct Summary");
}

// Elements are matched to fields by declaration position: the four given here fill id, kind, title
// and last_seq. The fields after them are not required, so they keep their member initializers,
// such as "default" for sound, and the tristate reads as absent rather than null. Moving a field
// in the declaration would change what such an array means.
TEST(Record, ArrayFormFillsDefaultsPastTheEnd) {
  auto r = json::read_text<Summary>(R"([")" + kId + R"(","group",null,4])", Rules::stored);
  ASSERT_TRUE(r) << r.error().describe();
  EXPECT_EQ(r->kind, ChatKind::group);
  EXPECT_EQ(r->last_seq, 4);
  EXPECT_EQ(r->sound, "default");
  EXPECT_TRUE(r->last_message_at.absent());
}

// A catch-all widens which names are taken, not which kinds of JSON. Names match by exact case, so
// "DM" becomes other, as does the empty string. Under the stored rules the key of {"Group":null}
// goes through the same lookup. Null, numbers and arrays are still refused, which an empty want
// stands for.
TEST(Record, CatchAllTakesAnyText) {
  struct Case {
    std::string kind;
    Rules rules;
    std::optional<ChatKind> want;
  };
  const std::vector<Case> cases = {
      {R"("dm")", Rules::service, ChatKind::dm},
      {R"("DM")", Rules::service, ChatKind::other},
      {R"("")", Rules::service, ChatKind::other},
      {R"("other")", Rules::service, ChatKind::other},
      {R"({"group":null})", Rules::stored, ChatKind::group},
      {R"({"Group":null})", Rules::stored, ChatKind::other},
      {R"({"group":null})", Rules::service, std::nullopt},
      {"null", Rules::stored, std::nullopt},
      {"3", Rules::stored, std::nullopt},
      {"[]", Rules::stored, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = json::read_text<Summary>(R"({"id":")" + kId + R"(","kind":)" + c.kind + R"(,"last_seq":1})", c.rules);
    if (c.want) {
      ASSERT_TRUE(r) << c.kind << ": " << r.error().describe();
      EXPECT_EQ(r->kind, *c.want) << c.kind;
    } else {
      EXPECT_FALSE(r) << c.kind;
    }
  }
  Summary s;
  // 99 matches no enumerator but is a valid value of the enum's int type, so the cast is well
  // defined. The writer must still produce a name, and it falls back to that of the catch-all.
  s.kind = static_cast<ChatKind>(99);
  EXPECT_NE(json::write_text(s).find(R"("kind":"other")"), std::string::npos);
}

// Status has no catch-all, so an unlisted name is an error. The accepted names appear in the order
// in which json_enum lists them.
TEST(Record, UnknownVariantListsTheAccepted) {
  auto r = json::read_text<User>(
      R"({"id":")" + kId + R"(","username":"a","display_name":"A","status":"paused"})", Rules::service);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::unknown_variant);
  EXPECT_EQ(r.error().describe(), "status: unknown variant `paused`, expected one of `active`, `disabled`");
}

// Each width is tried at its limit and one step past it, such as 255 and 256 for u8. A whole
// number that does not fit is out_of_range, and so is -1 for an unsigned field. A fraction or
// exponent makes it invalid_type even when the value is whole, as with 5.0 and 1e3.
TEST(Record, IntegerWidths) {
  struct Case {
    const char* field;
    const char* literal;
    std::optional<ErrorKind> error;
  };
  const std::vector<Case> cases = {
      {"i64", "-9223372036854775808", std::nullopt},
      {"i64", "9223372036854775807", std::nullopt},
      {"i64", "9223372036854775808", ErrorKind::out_of_range},
      {"i64", "-9223372036854775809", ErrorKind::out_of_range},
      {"i64", "-3", std::nullopt},
      {"i64", "-0", std::nullopt},
      {"i64", "5.0", ErrorKind::invalid_type},
      {"i64", "1e3", ErrorKind::invalid_type},
      {"i64", "1E3", ErrorKind::invalid_type},
      {"i64", "\"7\"", ErrorKind::invalid_type},
      {"i64", "null", ErrorKind::invalid_type},
      {"i64", "true", ErrorKind::invalid_type},
      {"u64", "18446744073709551615", std::nullopt},
      {"u64", "18446744073709551616", ErrorKind::out_of_range},
      {"u64", "99999999999999999999999", ErrorKind::out_of_range},
      {"u64", "-1", ErrorKind::out_of_range},
      {"i32", "2147483647", std::nullopt},
      {"i32", "2147483648", ErrorKind::out_of_range},
      {"i32", "-2147483648", std::nullopt},
      {"i32", "-2147483649", ErrorKind::out_of_range},
      {"u32", "4294967295", std::nullopt},
      {"u32", "4294967296", ErrorKind::out_of_range},
      {"u32", "-1", ErrorKind::out_of_range},
      {"u32", "1.5", ErrorKind::invalid_type},
      {"u8", "255", std::nullopt},
      {"u8", "256", ErrorKind::out_of_range},
      {"u16", "65535", std::nullopt},
      {"u16", "65536", ErrorKind::out_of_range},
  };
  for (const auto& c : cases) {
    // Builds an object with one key, for example {"u8":256}. The other members of Limits64 are
    // defaulted, so leaving them out cannot be the cause of a failure.
    std::string text = std::string(R"({")") + c.field + R"(":)" + c.literal + "}";
    auto t = json::read_text<Limits64>(text, Rules::service);
    auto parsed = json::parse(text);
    // Even the literals too large for 64 bits must parse; the limit is enforced by the typed read,
    // not by the parser.
    ASSERT_TRUE(parsed) << text;
    auto v = json::read_value<Limits64>(*parsed);
    if (!c.error) {
      EXPECT_TRUE(t) << text << ": " << t.error().describe();
      EXPECT_TRUE(v) << text << " (value): " << v.error().describe();
    } else {
      ASSERT_FALSE(t) << text;
      EXPECT_EQ(t.error().kind, *c.error) << text << ": " << t.error().describe();
      // The value path has to refuse the same literals, but the error kind is compared for text
      // only.
      EXPECT_FALSE(v) << text << " (value)";
    }
  }
  // Reads several limits from one object, to check that the exact values arrive and not merely
  // that the read succeeds.
  auto extremes = json::read_text<Limits64>(R"({"i64":-9223372036854775808,"u64":18446744073709551615,)"
                                            R"("i32":-2147483648,"u8":255})",
                                            Rules::service);
  ASSERT_TRUE(extremes);
  EXPECT_EQ(extremes->i64, INT64_MIN);
  EXPECT_EQ(extremes->u64, UINT64_MAX);
  EXPECT_EQ(extremes->i32, INT32_MIN);
  EXPECT_EQ(extremes->u8, 255);
}

TEST(Record, TristateKeepsThreeStates) {
  // Left open, so each read below appends its own ending and the three texts differ only in
  // last_message_at.
  const std::string head = R"({"id":")" + kId + R"(","kind":"dm","last_seq":1)";
  auto absent = json::read_text<Summary>(head + "}", Rules::service);
  auto none = json::read_text<Summary>(head + R"(,"last_message_at":null})", Rules::service);
  auto given = json::read_text<Summary>(head + R"(,"last_message_at":"2024-01-01T00:00:00Z"})", Rules::service);
  ASSERT_TRUE(absent && none && given);
  EXPECT_TRUE(absent->last_message_at.absent());
  EXPECT_TRUE(none->last_message_at.is_none());
  ASSERT_TRUE(given->last_message_at.has_value());
  EXPECT_EQ(given->last_message_at.value(), "2024-01-01T00:00:00Z");
  // The third state takes only what the inner type takes: a number is no string, so the whole
  // record is refused.
  EXPECT_FALSE(json::read_text<Summary>(head + R"(,"last_message_at":1})", Rules::service));
  // Absent is left out, none written as null.
  EXPECT_EQ(json::write_text(*absent).find("last_message_at"), std::string::npos);
  // Together with the check above, this shows that writing keeps the difference between a key left
  // out and a key set to null.
  EXPECT_NE(json::write_text(*none).find(R"("last_message_at":null)"), std::string::npos);
}

TEST(Record, FrameKeepsDataAsValueAndRefusesRepeatedFrameKeys) {
  using fixture::Frame;
  // The repeated a lies inside data, which is kept as a plain JSON value, so the later 2 wins
  // there. The rule against repeats covers only the frame's own keys. The unknown id is skipped,
  // and type may come last.
  auto f = json::read_text<Frame>(R"({"data":{"a":1,"a":2},"id":5,"type":"x"})", Rules::stored);
  ASSERT_TRUE(f) << f.error().describe();
  EXPECT_EQ(f->type, "x");
  EXPECT_EQ(f->data.as_object().at("a").as_int64(), 2);
  // data is defaulted, and a default-made boost::json::value is null, so a frame without data
  // looks the same as one with "data":null.
  EXPECT_TRUE(json::read_text<Frame>(R"({"type":"stickers.changed"})", Rules::stored)->data.is_null());
  // In the array form data may be left off the end, but type may not, and a third element is one
  // more than the record has.
  EXPECT_TRUE(json::read_text<Frame>(R"(["typing"])", Rules::stored));
  EXPECT_FALSE(json::read_text<Frame>(R"(["typing",{},1])", Rules::stored));
  EXPECT_FALSE(json::read_text<Frame>("[]", Rules::stored));
  EXPECT_FALSE(json::read_text<Frame>(R"({"type":"a","type":"b"})", Rules::stored));
  EXPECT_FALSE(json::read_text<Frame>(R"({"type":"a","data":1,"data":2})", Rules::stored));
  EXPECT_FALSE(json::read_text<Frame>(R"({"type":7})", Rules::stored));
  // Broken JSON inside data fails the whole read, so no frame comes back with half of its data.
  EXPECT_FALSE(json::read_text<Frame>(R"({"type":"x","data":[1,}})", Rules::stored));
}

// An empty want means the read must fail. "Off" gives true because the codec compares with "off"
// exactly, while false is refused for not being a string. Keys left out take the initializers of
// Policy, true and 500.
TEST(Record, FieldCodecAndObjectOnlyRecords) {
  using fixture::Policy;
  struct Case {
    const char* text;
    std::optional<Policy> want;
  };
  const std::vector<Case> cases = {
      {"{}", Policy{true, 500}},
      {R"({"calls":"off"})", Policy{false, 500}},
      {R"({"calls":"Off","max_file":7})", Policy{true, 7}},
      {R"({"calls":false})", std::nullopt},
      {R"(["off",1])", std::nullopt},  // no array form for this record
  };
  for (const auto& c : cases) {
    auto r = json::read_text<Policy>(c.text, Rules::stored);
    if (c.want) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().describe();
      EXPECT_EQ(*r, *c.want) << c.text;
    } else {
      EXPECT_FALSE(r) << c.text;
    }
  }
  // The stored rules take arrays for other records, so it is object_only() that refuses here. An
  // array fails by type, whatever its length.
  EXPECT_EQ(json::read_text<Policy>("[]", Rules::stored).error().reason,
            "invalid type: array, expected struct Policy");
  EXPECT_EQ(json::write_text(Policy{false, 3}), R"({"calls":"off","max_file":3})");
}

// The members of Upload are read from the same object as edit_window and name, with no key for
// upload itself. They keep their own rules there: absent means the initializer of that one member,
// null is refused, and [] replaces the default list instead of keeping it.
TEST(Record, FlattenedMemberReadsTheOuterObjectsKeys) {
  using fixture::LimitsFlat;
  using fixture::Upload;
  struct Case {
    const char* name;
    std::string text;
    std::optional<LimitsFlat> want;
  };
  const Upload defaults;
  const std::vector<Case> cases = {
      {"inner keys all absent", R"({"name":"a"})", LimitsFlat{std::nullopt, defaults, "a"}},
      {"some inner keys given", R"({"max_bytes":7,"name":"a","edit_window":null,"x":[1]})",
       LimitsFlat{std::nullopt, Upload{7, {"exe", "sh"}, 20}, "a"}},
      {"an empty list stays empty", R"({"blocked":[],"name":"a","edit_window":3})",
       LimitsFlat{3, Upload{500, {}, 20}, "a"}},
      {"inner null fails", R"({"max_bytes":null,"name":"a"})", std::nullopt},
      {"inner value of the wrong kind", R"({"blocked":["exe",1],"name":"a"})", std::nullopt},
      {"own required key missing", R"({"max_bytes":7})", std::nullopt},
      {"no array form", R"([null,"a"])", std::nullopt},
  };
  for (const auto& c : cases) {
    // Every row goes through the text reader and the value reader, and both must agree.
    for (bool from_value : {false, true}) {
      json::Result<LimitsFlat> r = from_value ? json::read_value<LimitsFlat>(json::parse(c.text).value())
                                              : json::read_text<LimitsFlat>(c.text, Rules::stored);
      if (c.want) {
        ASSERT_TRUE(r) << c.name << ": " << r.error().describe();
        EXPECT_EQ(*r, *c.want) << c.name;
      } else {
        EXPECT_FALSE(r) << c.name;
      }
    }
  }
  // The path is just max_pending, without a part for upload, since the text has no such level.
  auto null_inner = json::read_text<LimitsFlat>(R"({"name":"a","max_pending":-1})", Rules::stored);
  ASSERT_FALSE(null_inner);
  EXPECT_EQ(null_inner.error().describe(), "max_pending: integer out of range for u32");
  // A repeated inner key is refused in text, as an own key is.
  EXPECT_EQ(json::read_text<LimitsFlat>(R"({"name":"a","max_bytes":1,"max_bytes":2})", Rules::stored)
                .error()
                .kind,
            ErrorKind::duplicate_field);
  EXPECT_EQ(json::read_text<LimitsFlat>("[]", Rules::stored).error().reason,
            "invalid type: array, expected struct LimitsFlat");
  // Written flat, in declaration order, and read back the same.
  const LimitsFlat v{5, Upload{1, {"a"}, 2}, "n"};
  // The three inner keys appear where flattened() stands in the declaration, between edit_window
  // and name.
  const std::string text = json::write_text(v);
  EXPECT_EQ(text, R"({"edit_window":5,"max_bytes":1,"blocked":["a"],"max_pending":2,"name":"n"})");
  // The written form reads back under the service rules too, the narrower of the two sets.
  EXPECT_EQ(json::read_text<LimitsFlat>(text, Rules::service).value(), v);
}

}  // namespace
