/*
 * Checks normalize_search_key in two ways: a table compares its output with exact expected text,
 * and a second test compares the keys of two spellings of one word. The table fixes the form of
 * the key, the second test only that variants meet.
 */
#include "search_key/search_key.h"

#include <gtest/gtest.h>

namespace murmelo::core {
namespace {

struct KeyCase {
  const char* in;
  const char* out;
};

TEST(SearchKey, Normalises) {
  const KeyCase cases[] = {
      {"  Hello\tWORLD  ", "hello world"},
      {"", ""},
      {" \t\n ", ""},
      {"\u0640\u0640\u064E\u0650", ""},
      {"\u00C7a", "c\u0327a"},
      {"\uFEFB", "\u0644\u0627"},
      {"\u0662\u0660\u0662\u0664", "2024"},
      {"\u06F2\u06F0\u06F2\u06F4", "2024"},
      {"\u0643\u062A\u0627\u0628", "\u06A9\u062A\u0627\u0628"},
      {"\u0645\u062F\u0631\u0633\u0629", "\u0645\u062F\u0631\u0633\u0647"},
      {"\u0639\u0644\u064A", "\u0639\u0644\u06CC"},
      {"\u0648\u0627\u0644\u0643\u062A\u0627\u0628", "\u06A9\u062A\u0627\u0628"},
      {"\u0628\u0627\u0644\u0642\u0644\u0645", "\u0642\u0644\u0645"},
      {"\u0644\u0644\u0639\u0627\u0644\u0645", "\u0639\u0627\u0644\u0645"},
      {"\u0627\u0644\u0643\u062A\u0627\u0628", "\u06A9\u062A\u0627\u0628"},
      {"\u0627\u0644\u0644\u0647", "\u0627\u0644\u0644\u0647"},
      {"\u0627\u0644\u062D\u0628", "\u0627\u0644\u062D\u0628"},
      {"\u0648\u0627\u0644\u062F", "\u0648\u0627\u0644\u062F"},
      {"(\u0627\u0644\u0643\u062A\u0627\u0628)", "(\u06A9\u062A\u0627\u0628)"},
      {"\u0627\u064412\u0628", "12\u0628"},
      {"\u0627\u064412", "\u0627\u064412"},
      {"ab\u200Fcd e\u200Df", "abcd ef"},
      {"\u00DF \u03C2 \u03A3", "\u00DF \u03C2 \u03C3"},
      {"\u0648\u0627\u0644\u0627\u0644\u06A9\u062A\u0627\u0628", "\u0627\u0644\u06A9\u062A\u0627\u0628"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_search_key(c.in), c.out) << c.in;
}

TEST(SearchKey, ArabicDiacriticsAndVariantsMeetTheirPlainForm) {
  // "مَدْرَسَةٌ" written with harakat and teh marbuta, against the plain typed form.
  EXPECT_EQ(normalize_search_key("\u0645\u064E\u062F\u0652\u0631\u064E\u0633\u064E\u0629\u064C"),
            normalize_search_key("\u0645\u062F\u0631\u0633\u0647"));
  // One side is precomposed and the other is upper case with a combining accent.
  EXPECT_EQ(normalize_search_key("Caf\u00E9"), normalize_search_key("CAFE\u0301"));
}

}  // namespace
}  // namespace murmelo::core
