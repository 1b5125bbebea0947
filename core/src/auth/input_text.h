#pragma once
// Texts typed into the sign-in and account forms are cleaned before they are sent: blanks trimmed
// or removed by the Unicode White_Space property, addresses and names lower-cased with
// full Unicode case mapping. Passwords never pass through here.

#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace murmelo::core::input {

// Calls f(start, length, code point) for every character; an ill-formed byte counts
// as one character with a negative code point.
template <class F>
void each_char(std::string_view text, F&& f) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < n) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    f(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start), c);
  }
}

// Whether the code point has the White_Space property.
bool is_white_space(char32_t c);
// The text without White_Space characters at either end.
std::string trim(std::string_view text);
// The text without any White_Space character, wherever it stands.
std::string remove_white_space(std::string_view text);
// Full Unicode lower-casing (root locale: no language-specific rules).
std::string lower(std::string_view text);

}  // namespace murmelo::core::input
