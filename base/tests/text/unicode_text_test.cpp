// The cleaning of typed texts: blanks by the White_Space property, full lower-casing.

#include <gtest/gtest.h>

#include "text/unicode_text.h"

namespace murmelo::unicode {
namespace {

struct TextCase {
  const char* in;
  const char* trimmed;
  const char* removed;
};

TEST(UnicodeText, TrimAndRemoveByWhiteSpace) {
  const TextCase cases[] = {
      {"", "", ""},
      {" \t\n", "", ""},
      {"  Ann@Example.com \n", "Ann@Example.com", "Ann@Example.com"},
      {"123 456", "123 456", "123456"},
      {"\u00a0\u3000a b\u2029", "a b", "ab"},       // no-break, ideographic, paragraph separator
      {"\u200ba\u200b", "\u200ba\u200b", "\u200ba\u200b"},  // zero-width space is not White_Space
      {"\xc2\x85" "x\u1680", "x", "x"},  // next line, ogham space mark
      {"\x85x ", "\x85x", "\x85x"},    // the byte 0x85 alone is no character: kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trim(c.in), c.trimmed);
    EXPECT_EQ(remove_white_space(c.in), c.removed);
  }
}

TEST(UnicodeText, TrimKeepsAnIllFormedByteInside) {
  EXPECT_EQ(trim(" a\xff" "b "), "a\xff" "b");
}

TEST(UnicodeText, LowerIsFullCaseMapping) {
  EXPECT_EQ(lower("Ann@EXAMPLE.com"), "ann@example.com");
  EXPECT_EQ(lower("ÄÖÜ"), "äöü");
  EXPECT_EQ(lower("\u0130"), "i\u0307");  // İ becomes two code points
  EXPECT_EQ(lower("ΣΑΣ"), "σας");          // final sigma
}

TEST(UnicodeText, LossyTrimReplacesIllFormedBytes) {
  EXPECT_EQ(trim_lossy(" a\xff" "b\u3000"), "a\uFFFD" "b");
  EXPECT_EQ(trim_lossy("\xc2\x85 x \xe2\x80"), "x \uFFFD\uFFFD");
  EXPECT_EQ(decode_utf8("\xed\xa0\x80"), std::nullopt);  // a surrogate is not a character
  EXPECT_EQ(decode_utf8_lossy("a\xc0\x80").size(), 3u);
}

}  // namespace
}  // namespace murmelo::unicode
