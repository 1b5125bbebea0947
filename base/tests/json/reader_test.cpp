// The strict text reader: syntax, UTF-8, numbers, depth, trailing data, skipping.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cmath>

#include "test_records.h"

namespace {

namespace json = murmelo::json;
using fixture::Frame;
using fixture::User;
using json::ErrorKind;
using json::Rules;

struct TextCase {
  const char* name;
  std::string text;
  std::optional<ErrorKind> error;  // none: reads
};

// Puts `extra` as it stands between the last member and the closing brace, so the caller brings
// the leading comma: `,"x":1` gives a fifth member, and an empty `extra` gives a plain valid user.
// Nothing is escaped, which lets a case place any broken bytes there.
std::string user_with(const std::string& extra) {
  return std::string(R"({"id":")") + fixture::kId +
         R"(","username":"ana","display_name":"Ana","status":"active")" + extra + "}";
}

TEST(TextReader, WellFormedTextOnly) {
  // Most faults sit under the key "x", which is skipped and not stored, so they show that a
  // skipped value is checked as strictly as one that is read. The kind tells where reading
  // stopped: a fault before the closing brace is `syntax`, anything but white space after it is
  // `trailing`, and a sound `null` of the wrong type is `invalid_type`. The DEL literal is split
  // in two because a hex escape takes every hex digit that follows and would swallow the "b".
  const std::vector<TextCase> cases = {
      {"plain", user_with(""), std::nullopt},
      {"trailing white space", user_with("") + " \t\r\n", std::nullopt},
      {"leading white space", "\n " + user_with(""), std::nullopt},
      {"empty body", "", ErrorKind::syntax},
      {"white space only", "  \n", ErrorKind::syntax},
      {"null body", "null", ErrorKind::invalid_type},
      {"byte-order mark", "\xEF\xBB\xBF" + user_with(""), ErrorKind::syntax},
      {"second value", user_with("") + " {}", ErrorKind::trailing},
      {"stray letter", user_with("") + "x", ErrorKind::trailing},
      {"form feed is no white space", user_with("") + "\f", ErrorKind::trailing},
      {"comma before brace", user_with(","), ErrorKind::syntax},
      {"missing colon", user_with(R"(,"x" 1)"), ErrorKind::syntax},
      {"key not a string", user_with(",x:1"), ErrorKind::syntax},
      {"single quotes", user_with(",'x':1"), ErrorKind::syntax},
      {"comment", user_with("/**/"), ErrorKind::syntax},
      {"unterminated", user_with("").substr(0, 30), ErrorKind::syntax},
      {"raw control character", user_with(",\"x\":\"a\tb\""), ErrorKind::syntax},
      {"raw DEL is fine", user_with(",\"x\":\"a\x7f" "b\""), std::nullopt},
      {"invalid UTF-8 byte", user_with(",\"x\":\"\xff\""), ErrorKind::syntax},
      {"overlong UTF-8", user_with(",\"x\":\"\xC0\xAF\""), ErrorKind::syntax},
      {"UTF-8 encoded surrogate", user_with(",\"x\":\"\xED\xA0\x80\""), ErrorKind::syntax},
      {"truncated UTF-8", user_with(",\"x\":\"\xE2\x82\""), ErrorKind::syntax},
      {"past U+10FFFF", user_with(",\"x\":\"\xF4\x90\x80\x80\""), ErrorKind::syntax},
      {"four-byte UTF-8", user_with(",\"x\":\"\xF0\x9F\x98\x80\""), std::nullopt},
      {"invalid UTF-8 in a key", user_with(",\"\xC3\":1"), ErrorKind::syntax},
      {"lone high surrogate", user_with(R"(,"x":"\ud800")"), ErrorKind::syntax},
      {"lone low surrogate", user_with(R"(,"x":"\udc00")"), ErrorKind::syntax},
      {"high surrogate then letter", user_with(R"(,"x":"\ud800a")"), ErrorKind::syntax},
      {"two high surrogates", user_with(R"(,"x":"\ud800\ud800")"), ErrorKind::syntax},
      {"surrogate pair", user_with(R"(,"x":"\ud83d\ude00")"), std::nullopt},
      {"bad escape", user_with(R"(,"x":"\x")"), ErrorKind::syntax},
      {"short unicode escape", user_with(R"(,"x":"\u12")"), ErrorKind::syntax},
      {"leading zero", user_with(",\"x\":01"), ErrorKind::syntax},
      {"leading plus", user_with(",\"x\":+1"), ErrorKind::syntax},
      {"bare fraction dot", user_with(",\"x\":1."), ErrorKind::syntax},
      {"bare exponent", user_with(",\"x\":1e"), ErrorKind::syntax},
      {"NaN", user_with(",\"x\":NaN"), ErrorKind::syntax},
      {"huge exponent is fine", user_with(",\"x\":1e999999"), std::nullopt},
      {"literal typo", user_with(",\"x\":nul"), ErrorKind::syntax},
      {"trailing comma in skipped array", user_with(",\"x\":[1,]"), ErrorKind::syntax},
      {"unbalanced skipped value", user_with(",\"x\":[1}"), ErrorKind::syntax},
  };
  for (const auto& c : cases) {
    auto r = json::read_text<User>(c.text, Rules::service);
    if (!c.error) {
      // The streamed message is evaluated only when the check fails, so `error()` is not called on
      // a result that holds a value.
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().describe();
    } else {
      // Must be an ASSERT, since the next line reads the error; a failure here also ends the test,
      // and the cases after it do not run.
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().kind, *c.error) << c.name << ": " << r.error().describe();
    }
  }
}

TEST(TextReader, EscapesAreDecodedInValuesAndKeys) {
  // The text is a raw string, so the escapes reach the reader undecoded. The first key is "id"
  // with its "i" escaped: the record reads only if keys are decoded before they are matched to
  // fields.
  auto r = json::read_text<User>(
      std::string(R"({"\u0069d":")") + fixture::kId +
          R"(","username":"a\"b\\c\/d\b\f\n\r\t\u00e9\ud83d\ude00\u0000","display_name":"x","status":"active"})",
      Rules::service);
  ASSERT_TRUE(r) << r.error().describe();
  // The length is given because the text ends in a zero byte, where a plain C string would stop at
  // 18. The 19 bytes are 7 up to "d", 5 control characters, 2 for U+00E9, 4 for the surrogate pair
  // (U+1F600) and the zero.
  EXPECT_EQ(r->username, std::string("a\"b\\c/d\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\0", 19));
}

// Keys and strings take a quick path when they are plain and packed, and the full one
// otherwise (white space, escapes, bytes from 0x80, the end of the text near): both
// read the same record, in any order of keys, and both find the same faults.
TEST(TextReader, KeysAndStringsReadTheSameInEveryLayout) {
  const std::string id = fixture::kId;
  // An empty `username` marks a case that must fail, so a case that reads needs a non-empty name,
  // and a failing one must set `error`, which the loop dereferences without a test.
  struct Case {
    const char* name;
    std::string text;
    std::string username;  // empty: fails
    std::optional<ErrorKind> error = std::nullopt;
  };
  // The layouts are picked to leave the quick path at different points: at white space, at an
  // escape, at a byte from 0x80, or close to the end of the text. The repeated key carries the
  // same value both times and is still refused, so it is the key that counts and not a conflict of
  // values.
  const std::vector<Case> cases = {
      {"packed", R"({"id":")" + id + R"(","username":"ana","display_name":"A","status":"active"})", "ana"},
      {"white space everywhere",
       "{ \"id\" :\t\"" + id + "\" ,\n\"username\"\r: \"ana\" , \"display_name\":\"A\" ,\"status\" : \"active\" }",
       "ana"},
      {"keys in reverse order", R"({"status":"active","display_name":"A","username":"ana","id":")" + id + R"("})",
       "ana"},
      {"an escaped key", R"({"id":")" + id + R"(","user\u006eame":"ana","display_name":"A","status":"active"})", "ana"},
      {"a key from 0x80", R"({"id":")" + id + "\",\"n\xC3\xA9\":1,\"username\":\"ana\",\"display_name\":\"A\",\"status\":\"active\"}",
       "ana"},
      {"a value from 0x80", R"({"id":")" + id + "\",\"username\":\"an\xC3\xA9\",\"display_name\":\"A\",\"status\":\"active\"}",
       "an\xC3\xA9"},
      {"a long value", R"({"id":")" + id + R"(","username":")" + std::string(70, 'a') +
                           R"(","display_name":"A","status":"active"})",
       std::string(70, 'a')},
      {"the last value at the end", R"({"id":")" + id + R"(","display_name":"A","status":"active","username":"b"})",
       "b"},
      {"a key given twice out of order",
       R"({"username":"ana","id":")" + id + R"(","display_name":"A","username":"ana","status":"active"})", "",
       ErrorKind::duplicate_field},
      {"a control character in a key", R"({"id":")" + id + "\",\"user\x01name\":\"ana\"}", "", ErrorKind::syntax},
      {"a control character in a value", R"({"id":")" + id + "\",\"username\":\"a\tb\"}", "", ErrorKind::syntax},
      {"a key without its colon", R"({"id":")" + id + R"(","username""ana"})", "", ErrorKind::syntax},
      {"a key cut off", R"({"id":")" + id + R"(","usern)", "", ErrorKind::syntax},
      {"a value cut off", R"({"id":")" + id + R"(","username":"an)", "", ErrorKind::syntax},
      {"no comma between members", R"({"id":")" + id + R"(" "username":"ana"})", "", ErrorKind::syntax},
  };
  for (const auto& c : cases) {
    auto r = json::read_text<User>(c.text, Rules::service);
    if (c.username.empty()) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind, *c.error) << c.name << ": " << r.error().describe();
    } else {
      ASSERT_TRUE(r) << c.name << ": " << r.error().describe();
      EXPECT_EQ(r->username, c.username) << c.name;
      // Compared as text, so `fixture::kId` has to be written in the very form `to_string` gives.
      EXPECT_EQ(r->id.to_string(), id) << c.name;
    }
  }
}

// The path of a fault names each key down to it, also keys with escapes on levels
// past the first few, which the reader keeps apart.
TEST(TextReader, ErrorPathsNameDeepKeys) {
  using Deep = std::map<std::string, std::map<std::string, std::map<std::string, std::map<std::string,
               std::map<std::string, std::map<std::string, std::map<std::string, std::map<std::string,
               std::map<std::string, std::map<std::string, int>>>>>>>>>>;
  // `text` grows into ten nested objects and `path` into the dotted path expected for them. The
  // ten maps of `Deep` and the ten rounds of the loop must change together.
  std::string text;
  std::string path;
  for (int level = 1; level <= 10; ++level) {
    const std::string key = level % 3 == 0 ? "k\\u0065" + std::to_string(level) : "k" + std::to_string(level);
    text += "{\"" + key + "\":";
    if (!path.empty()) path += '.';
    path += level % 3 == 0 ? "ke" + std::to_string(level) : "k" + std::to_string(level);
  }
  // The innermost value is a string where `Deep` wants an int. The braces balance, so the type is
  // the only fault and it lies at the full depth.
  text += "\"x\"" + std::string(10, '}');
  auto r = json::read_text<Deep>(text, Rules::stored);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::invalid_type);
  EXPECT_EQ(r.error().path, path);
}

// A number past a double's range has no value that writes back as JSON: refused where
// values are built, read past where it is skipped; one too small is zero, and so is a
// zero whatever its exponent.
TEST(TextReader, AValuePastTheRangeOfADoubleIsRefused) {
  // The largest double is about 1.8e308, so 1E+309 lies just past it. The four texts put such a
  // number at the top, behind a minus sign, in an array and in a nested object.
  for (const char* text : {"16e05000", "-1e400", "[1, 2e999]", "{\"a\":{\"b\":1E+309}}"}) {
    auto r = json::parse(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind, ErrorKind::syntax) << text;
  }
  auto tiny = json::parse("[1e-400, -2E-5000]");
  ASSERT_TRUE(tiny) << tiny.error().describe();
  EXPECT_EQ(tiny->as_array().at(0).as_double(), 0.0);
  // The middle exponent, twenty nines, does not fit in 64 bits, so a reader that adds up the
  // exponent's digits must not overflow there. With a zero in front, the result is zero whatever
  // the exponent says.
  auto zeros = json::parse("[0e400, -0E+99999999999999999999, 0.000e309]");
  ASSERT_TRUE(zeros) << zeros.error().describe();
  for (const auto& z : zeros->as_array()) EXPECT_EQ(z.as_double(), 0.0);
  // -0.0 compares equal to 0.0, so the loop above cannot see a lost sign; the sign bit can.
  EXPECT_TRUE(std::signbit(zeros->as_array().at(1).as_double()));
  auto written = json::parse("[1e308, -1.5e-300]");
  ASSERT_TRUE(written);
}

TEST(TextReader, SyntaxErrorsCarryLineAndColumn) {
  // Line and column count from 1. In the second line two spaces, `"a"`, the colon and a space fill
  // columns 1 to 7, so column 8 is the "t": the error points at the start of the bad literal, not
  // at the place where it goes wrong.
  auto r = json::parse("{\n  \"a\": tru }");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().reason.find("line 2 column 8"), std::string::npos) << r.error().reason;
}

// For 2 and square brackets this gives "[[]]". With braces the result is not valid JSON from two
// levels on, because an object must open with a key.
std::string nested(std::size_t levels, char open, char close) {
  return std::string(levels, open) + std::string(levels, close);
}

TEST(TextReader, DepthCountsTheOutermostAndSparesSkippedValues) {
  // The frame object is level 1; its data may hold 126 more.
  auto frame = [](const std::string& data) { return R"({"type":"x","data":)" + data + "}"; };
  EXPECT_TRUE(json::read_text<Frame>(frame(nested(126, '[', ']')), Rules::stored));
  // One level for the frame and 127 for the data make 128, one past the limit of 127.
  auto deep = json::read_text<Frame>(frame(nested(127, '[', ']')), Rules::stored);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().kind, ErrorKind::too_deep);
  // Under an unknown key nothing is counted.
  EXPECT_TRUE(json::read_text<Frame>(R"({"type":"x","junk":)" + nested(128, '[', ']') + "}", Rules::stored));
  // A plain parse counts the same way.
  EXPECT_TRUE(json::parse(nested(127, '[', ']')));
  // The fault lies at the second byte, so it is reported long before the depth could reach its
  // limit.
  EXPECT_EQ(json::parse(nested(128, '{', '}')).error().kind, ErrorKind::syntax);  // "{{" is no key
  EXPECT_EQ(json::parse(nested(128, '[', ']')).error().kind, ErrorKind::too_deep);
}

// Skipping must not use the call stack: with one call per bracket, five million levels would
// exhaust it. The balanced text must read, and the field before the skipped value must keep its
// content.
TEST(TextReader, TenMegabytesOfOpenBracketsUnderAnUnknownKey) {
  constexpr std::size_t n = 5 * 1024 * 1024;
  std::string balanced = user_with(",\"junk\":" + nested(n, '[', ']'));
  auto r = json::read_text<User>(balanced, Rules::service);
  ASSERT_TRUE(r) << r.error().describe();
  EXPECT_EQ(r->username, "ana");

  // Cuts off the closing brace to add one more member, whose ten megabytes of brackets are not
  // closed. The skipper runs to the end of the text and reports `syntax`, not a depth.
  std::string open_only = user_with("").substr(0, user_with("").size() - 1) + ",\"junk\":" +
                          std::string(2 * n, '[');
  auto bad = json::read_text<User>(open_only, Rules::service);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::syntax);

  // The same depth where it counts fails at the limit instead of recursing.
  json::Limits any_size;
  // Without this the text would be refused as `too_large` for a value tree before its depth was
  // looked at.
  any_size.max_tree_bytes = any_size.max_bytes;
  auto parsed = json::parse(open_only.substr(open_only.find('[')), any_size);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().kind, ErrorKind::too_deep);
}

// Both texts are well formed and just too long, the array with 19 bytes against 16, so the size is
// the only reason to refuse them. The limit holds for records and for plain values.
TEST(TextReader, SizeLimit) {
  json::Limits limits;
  limits.max_bytes = 16;
  auto r = json::read_text<User>(user_with(""), Rules::service, limits);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::too_large);
  EXPECT_EQ(json::parse("[1,2,3,4,5,6,7,8,9]", limits).error().kind, ErrorKind::too_large);
}

// A value tree costs many times its text, so only small texts become one; a large
// text is read straight into its record.
TEST(TextReader, ValueTreesAreCappedAndRecordsAreNot) {
  const std::size_t cap = json::Limits{}.max_tree_bytes;
  // The 4 stands for the two brackets and two quotes, so the result has exactly `bytes` bytes.
  // `bytes` must be at least 4, or the unsigned subtraction wraps round.
  auto array_of = [](std::size_t bytes) { return "[\"" + std::string(bytes - 4, 'a') + "\"]"; };
  std::string at_cap = array_of(cap);
  ASSERT_EQ(at_cap.size(), cap);
  EXPECT_TRUE(json::parse(at_cap));
  // The cap is inclusive: the text of exactly `cap` bytes above reads, and one byte more does not.
  // The next line reaches the same size with a leading space, so white space counts too.
  EXPECT_EQ(json::parse(array_of(cap + 1)).error().kind, ErrorKind::too_large);
  EXPECT_EQ(json::parse(" " + at_cap).error().kind, ErrorKind::too_large);

  // A field of any value inside a record: the same cap, at its path.
  auto small = json::read_text<Frame>(R"({"type":"x","data":[1,2]})", Rules::stored);
  ASSERT_TRUE(small);
  auto big = json::read_text<Frame>(R"({"type":"x","data":)" + array_of(2 * cap) + "}", Rules::stored);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, ErrorKind::too_large);
  EXPECT_EQ(big.error().path, "data");

  // Unknown members and long strings of a record are no tree: they read at any size.
  auto user = json::read_text<User>(user_with(",\"junk\":" + array_of(4 * cap)), Rules::service);
  ASSERT_TRUE(user) << user.error().describe();
  // A string field is stored without a tree, so four times the cap is no obstacle here, although
  // half of that was refused in `data`.
  std::string long_name(4 * cap, 'a');
  auto named = json::read_text<User>(R"({"id":")" + std::string(fixture::kId) +
                                         R"(","username":"ana","display_name":")" + long_name +
                                         R"(","status":"active"})",
                                     Rules::service);
  ASSERT_TRUE(named) << named.error().describe();
  EXPECT_EQ(named->display_name.size(), long_name.size());
}

TEST(Parse, NumberKindsAndLaterKeyWins) {
  auto v = json::parse(
      R"({"a":1,"a":2,"n":-9223372036854775808,"u":18446744073709551615,"big":18446744073709551616,
          "f":3.0,"e":1e2,"z":-0})");
  ASSERT_TRUE(v) << v.error().describe();
  const auto& o = v->as_object();
  // Eight members are written and seven kept, as "a" appears twice. A plain parse lets the later
  // one win, where the record reader reports `duplicate_field`.
  EXPECT_EQ(o.size(), 7U);
  EXPECT_EQ(o.at("a").as_int64(), 2);
  // Whole numbers take the narrowest kind that holds them: signed 64 bits first, unsigned above
  // INT64_MAX, and a double from 2^64 on, where the integer no longer fits.
  EXPECT_EQ(o.at("n").as_int64(), INT64_MIN);
  EXPECT_EQ(o.at("u").as_uint64(), UINT64_MAX);
  EXPECT_TRUE(o.at("big").is_double());
  // A fraction or an exponent makes a double even when the value is whole, as in 3.0 and 1e2.
  EXPECT_TRUE(o.at("f").is_double());
  EXPECT_TRUE(o.at("e").is_double());
  // Without a fraction or exponent, -0 is an integer and loses its sign, unlike the `-0E+...` of
  // the range test, which stays a negative double.
  EXPECT_EQ(o.at("z").as_int64(), 0);
}

}  // namespace
