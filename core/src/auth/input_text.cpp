/*
 * Cuts or drops white space by walking UTF-8 text one character at a time, and leaves lower-casing
 * to ICU. Both white-space functions copy the input's bytes unchanged, so an ill-formed byte, seen
 * as a negative code point, counts as text and stays.
 */
#include "auth/input_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace murmelo::core::input {

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

std::string trim(std::string_view text) {
  // first is set once and end moves past each non-blank, so inner blanks stay: " a b " gives 1 and
  // 4, hence "a b".
  std::size_t first = std::string_view::npos, end = 0;
  each_char(text, [&](std::size_t at, std::size_t len, UChar32 c) {
    if (c >= 0 && is_white_space(static_cast<char32_t>(c))) return;
    if (first == std::string_view::npos) first = at;
    end = at + len;
  });
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, end - first));
}

std::string remove_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  each_char(text, [&](std::size_t at, std::size_t len, UChar32 c) {
    if (c >= 0 && is_white_space(static_cast<char32_t>(c))) return;
    out.append(text.substr(at, len));
  });
  return out;
}

std::string lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace murmelo::core::input
