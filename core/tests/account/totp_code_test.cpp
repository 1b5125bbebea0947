// The one-time code's digit mapping.

#include <gtest/gtest.h>

#include "account/totp.h"

namespace murmelo::core {
namespace {

struct CodeCase {
  const char* name;
  const char* in;
  const char* out;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in place of
// the raw struct.
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class TotpCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(TotpCode, Normalizes) { EXPECT_EQ(normalize_totp_code(GetParam().in), GetParam().out); }

// Blanks go wherever they stand, including the no-break and em space, and the two Arabic digit
// sets become ASCII: U+06F9 U+06F8 U+06F7, a blank and U+06F0 give "9870". Digits of other
// scripts, letters and hyphens pass through unchanged, so a recovery code survives.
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
