// The check finds each kind of fault it exists for, and names where.
#include <gtest/gtest.h>

#include "contract/record_check.h"

namespace vy::testing {
namespace {

std::string joined(const std::vector<std::string>& problems) {
  std::string out;
  for (const auto& p : problems) out += p + "\n";
  return out;
}

// Runs contract_problems over a table: each row gives a text, the type to read it as and a piece
// of the expected fault. A row with a fault must yield exactly one problem, so a mistake reported
// twice fails the test just as a missed one does.
TEST(ContractCheck, FindsEachFault) {
  struct Case {
    std::string text;
    std::string_view type;
    std::string_view fault;  // a part of the one problem expected; empty: none
  };
  constexpr std::string_view kUuid = "00000000-0000-4000-8000-000000000001";
  // A valid Photo kept as text, so that it can stand alone and also be the first element of the
  // Photo[] row, where the 3 after it is reported at index 1. Its updated_at of "t" passes, so the
  // check asks no time format of that key.
  const std::string photo = "{\"id\":\"" + std::string(kUuid) + "\",\"updated_at\":\"t\"}";
  const Case cases[] = {
      {R"({"version":"1.0","platform":"linux"})", "AppInfo", ""},
      {R"({"version":"1.0"})", "AppInfo", "AppInfo: no key platform"},
      {R"({"platform":"linux","version":"1.0"})", "AppInfo", "out of order"},
      {R"({"version":"1.0","platform":"linux","extra":1})", "AppInfo", "key extra"},
      {R"({"version":1,"platform":"linux"})", "AppInfo", "AppInfo.version: not a string"},
      {R"({"id":"nope","updated_at":"t"})", "Photo", "Photo.id: not a uuid"},
      {photo, "Photo", ""},
      {"null", "Photo?", ""},
      {"[" + photo + ",3]", "Photo[]", "Photo[][1]: not an object"},
      // enumerations, records of variants and optional keys
      {R"({"kind":"signed_out","reason":null})", "AuthState", ""},
      {R"({"kind":"needs_code"})", "AuthState", ""},
      {R"({"kind":"signed_out","reason":"tired"})", "AuthState", "\"tired\" is not a SignOutReason"},
      {R"({"kind":"signed_in"})", "AuthState", "no key me"},
      {R"({"kind":"gone"})", "AuthState", "no variant gone"},
      {R"({"reason":null,"kind":"signed_out"})", "AuthState", "the tag kind does not lead"},
      {R"({"kind":"needs_code","me":null})", "AuthState", "key me"},
      {R"({})", "CustomStatus", ""},
      {R"({"text":"busy"})", "CustomStatus", ""},
      {R"({"text":"busy","emoji":"x"})", "CustomStatus", "out of order"},
      {R"({"picker":[],"packs":[]} x)", "MyStickers", "not JSON"},
      {R"(1.5)", "uint32", "not an unsigned integer"},
      {R"(-1)", "uint64", "not an unsigned integer"},
      {R"(1.5)", "number", ""},
      {R"({"a":1})", "Nothing", "no type Nothing"},
  };
  for (const auto& c : cases) {
    const auto found = contract_problems(c.text, c.type);
    if (c.fault.empty()) {
      EXPECT_TRUE(found.empty()) << c.text << "\n" << joined(found);
    } else {
      // ASSERT rather than EXPECT, because found[0] below would read past the end of an empty
      // vector. It ends the test at this row, while a failed EXPECT lets the later rows run.
      ASSERT_EQ(found.size(), 1u) << c.text << "\n" << joined(found);
      EXPECT_NE(found[0].find(c.fault), std::string::npos) << c.text << "\n" << found[0];
    }
  }
}

// Vector equality goes by position, so this pins the declared order as well as the names: platform
// before version would fail.
TEST(ContractCheck, KeysAndTextsComeFromTheDeclaration) {
  EXPECT_EQ(contract_keys("AppInfo"), (std::vector<std::string>{"version", "platform"}));
  EXPECT_EQ(contract_texts("SignOutReason"), (std::vector<std::string>{"session_ended", "code_expired"}));
  EXPECT_TRUE(contract_keys("Nothing").empty());
}

}  // namespace
}  // namespace vy::testing
