#pragma once
// The normalised search text that the local full-text index holds and that a typed
// search is turned into, so both meet in one form: compatibility forms and case
// folded, invisible format characters and Arabic diacritics dropped, Arabic letter
// variants and digits unified, white space collapsed and the Arabic article taken off
// the front of a word.
//
// Threading: pure; any thread.

#include <string>
#include <string_view>

namespace murmelo::core {

std::string normalize_search_key(std::string_view text);

// Whether a code point is Unicode White_Space.
bool is_search_space(char32_t c);
// ASCII letters and digits, and every Alphabetic or Numeric character.
bool is_search_alnum(char32_t c);
// The full lowercase mapping of one character, without context.
std::u32string lower_char(char32_t c);

std::u32string utf32_from_utf8(std::string_view text);
std::string utf8_from_utf32(std::u32string_view text);

}  // namespace murmelo::core
