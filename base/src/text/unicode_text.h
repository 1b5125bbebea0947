#pragma once
// Unicode helpers for texts typed by the user or shown natively: blanks trimmed or
// removed by the White_Space property, full lower-casing, and UTF-8 decoding. One
// set for the sign-in forms, notifications, links and the device name.

#include <unicode/utf8.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo::unicode {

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
// The text without White_Space characters at either end (ill-formed bytes kept).
std::string trim(std::string_view text);
// The same trim after each ill-formed byte became U+FFFD, for texts shown natively.
std::string trim_lossy(std::string_view text);
// The text without any White_Space character, wherever it stands.
std::string remove_white_space(std::string_view text);
// Full Unicode lower-casing (root locale: no language-specific rules).
std::string lower(std::string_view text);

// Code points of UTF-8 text; nullopt on invalid input.
std::optional<std::vector<char32_t>> decode_utf8(std::string_view s);
// Code points of UTF-8 text, each invalid byte read as U+FFFD.
std::vector<char32_t> decode_utf8_lossy(std::string_view s);
void append_utf8(char32_t cp, std::string& out);

}  // namespace murmelo::unicode
