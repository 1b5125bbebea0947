// The cleaning of typed texts: blanks by the White_Space property, full lower-casing,
// and the one-time code's digit mapping.

#include <gtest/gtest.h>

#include "auth/input_text.h"
#include "account/totp.h"

namespace murmelo::core {
namespace {

struct TextCase {
  const char* in;
  const char* trimmed;
  const char* removed;
};

TEST(InputText, TrimAndRemoveByWhiteSpace) {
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
    EXPECT_EQ(input::trim(c.in), c.trimmed);
    EXPECT_EQ(input::remove_white_space(c.in), c.removed);
  }
}

TEST(InputText, TrimKeepsAnIllFormedByteInside) {
  EXPECT_EQ(input::trim(" a\xff" "b "), "a\xff" "b");
}

TEST(InputText, LowerIsFullCaseMapping) {
  EXPECT_EQ(input::lower("Ann@EXAMPLE.com"), "ann@example.com");
  EXPECT_EQ(input::lower("ÄÖÜ"), "äöü");
  EXPECT_EQ(input::lower("\u0130"), "i\u0307");  // İ becomes two code points
  EXPECT_EQ(input::lower("ΣΑΣ"), "σας");          // final sigma
}

struct CodeCase {
  const char* name;
  const char* in;
  const char* out;
};
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class TotpCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(TotpCode, Normalizes) { EXPECT_EQ(normalize_totp_code(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Cases, TotpCode,
    ::testing::Values(CodeCase{"Plain", "123456", "123456"}, CodeCase{"Groups", "123 456", "123456"},
                      CodeCase{"TabsAndNoBreak", "1\t2\u00a03 4\n56", "123456"},
                      CodeCase{"ArabicIndic", "\u0661\u0662\u0663\u0664\u0665\u0660", "123450"},
                      CodeCase{"ExtendedArabicIndic", "\u06f9\u06f8\u06f7 \u06f0", "9870"},
                      CodeCase{"DevanagariKept", "\u0967\u0968", "\u0967\u0968"},
                      CodeCase{"FullWidthKept", "\uff11\uff12", "\uff11\uff12"},
                      CodeCase{"RecoveryCode", "abcd-1234", "abcd-1234"}, CodeCase{"Empty", "", ""},
                      CodeCase{"OnlyBlanks", " \u2003 ", ""}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace murmelo::core
