// The percent-encoding sets, one table each: what stays, what becomes %XX, and how a
// "%" already in the text is treated; then decoding of well- and ill-formed escapes.

#include <gtest/gtest.h>

#include <string>

#include "url/percent.h"

namespace murmelo::url {
namespace {

struct Case {
  std::string in, out;
};

void check(std::string (*encode)(std::string_view), std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(encode(c.in), c.out);
  }
}

// Every printable ASCII byte but the letters and digits, in order.
const std::string kPunctuation = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

TEST(Percent, FormKeepsOnlyUnreservedAndTurnsSpaceToPlus) {
  check(percent_encode_form,
        {
            {"", ""},
            {"Az09", "Az09"},
            {"a b", "a+b"},
            {kPunctuation, "+%21%22%23%24%25%26%27%28%29*%2B%2C-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D%7E"},
            {"\xC3\xA9", "%C3%A9"},
            {std::string("\0\x7F", 2), "%00%7F"},
        });
}

TEST(Percent, PathAndQueryKeepValidEscapes) {
  check(percent_encode_path,
        {
            {"", ""},
            {"/v1/a b", "/v1/a%20b"},
            {kPunctuation, "%20!%22%23$%25&'()*+,-./:;%3C=%3E%3F@%5B%5C%5D%5E_%60%7B%7C%7D~"},
            {"%41%zz%4", "%41%25zz%254"},  // a valid escape stays; a stray "%" is encoded
            {"%", "%25"},
            {"\xC3\xA9\x7F", "%C3%A9%7F"},
        });
  check(percent_encode_query,
        {
            {"a=1&b=?", "a=1&b=?"},  // "?" stays in a query
            {"it's", "it%27s"},      // "'" does not
            {"%2F%", "%2F%25"},
        });
}

TEST(Percent, PathSegmentCannotAddASegmentOrAnEscape) {
  check(percent_encode_path_segment,
        {
            {"", ""},
            {"a/b", "a%2Fb"},
            {"%41", "%2541"},  // even a valid escape is the text's own "%"
            {kPunctuation, "%20!%22%23$%25&'()*+,-.%2F:;%3C=%3E%3F@[%5C]^_%60%7B|%7D~"},
            {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
            {"\x7F", "%7F"},
        });
}

TEST(Percent, UnsafeEncodesOnlyWhatNoUrlHolds) {
  check(percent_encode_unsafe,
        {
            {"", ""},
            {"https://a.example/p?q=1#f", "https://a.example/p?q=1#f"},
            {kPunctuation, "%20!%22#$%&'()*+,-./:;%3C=%3E?@[%5C]%5E_%60%7B%7C%7D~"},
            {"\x7F", "\x7F"},  // DEL stays, unlike in the path sets
            {"\t\xC3\xA9", "%09%C3%A9"},
        });
}

TEST(Percent, DecodeTakesOnlyTwoHexDigits) {
  check(percent_decode,
        {
            {"", ""},
            {"a%20b", "a b"},
            {"%e2%82%AC", "\xE2\x82\xAC"},  // either case
            {"%", "%"},
            {"%4", "%4"},
            {"ab%4", "ab%4"},  // an escape cut short at the end
            {"%%41", "%A"},
            {"%zz%2", "%zz%2"},
            {"%00", std::string("\0", 1)},
            {"%C3", "\xC3"},  // bytes, not necessarily UTF-8
            {"+", "+"},       // no form decoding
        });
}

}  // namespace
}  // namespace murmelo::url
