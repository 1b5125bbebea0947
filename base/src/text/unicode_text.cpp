/*
 * Trims, lower-cases and decodes UTF-8 text. trim and remove_white_space walk the original bytes
 * through each_char and copy ill-formed ones unchanged, while trim_lossy works on decoded code
 * points and encodes them again. Both decoders rest on next(), which reports invalid input as
 * length 0: the strict one gives up there, the lossy one substitutes U+FFFD.
 */
#include "text/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "json/utf8.h"

namespace murmelo::unicode {
namespace {
// One code point at s[i]: its value and length, or length 0 when invalid.
std::pair<char32_t, std::size_t> next(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {0, 0};
  // Strips the length bits of the lead byte. For E2 82 AC the mask is 0x7F >> 3 = 0x0F, leaving 2,
  // and the two continuation bytes extend it to 0x20AC.
  char32_t cp = len == 1 ? c : c & (0x7Fu >> len);
  for (std::size_t k = 1; k < len; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc >> 6) != 2) return {0, 0};
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Smallest code point for each length, to refuse overlong forms: C0 80 decodes to 0, below 0x80.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, len};
}
}  // namespace

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

std::string trim(std::string_view text) {
  std::size_t first = std::string_view::npos, end = 0;
  each_char(text, [&](std::size_t at, std::size_t len, UChar32 c) {
    if (c >= 0 && is_white_space(static_cast<char32_t>(c))) return;
    if (first == std::string_view::npos) first = at;
    // Moves past each non-blank character, so inner blanks stay and trailing ones fall outside.
    end = at + len;
  });
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, end - first));
}

std::string trim_lossy(std::string_view text) {
  auto cps = decode_utf8_lossy(text);
  std::size_t b = 0, e = cps.size();
  while (b < e && is_white_space(cps[b])) ++b;
  while (e > b && is_white_space(cps[e - 1])) --e;
  std::string out;
  for (std::size_t i = b; i < e; ++i) append_utf8(cps[i], out);
  return out;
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
  // ICU replaces ill-formed bytes with U+FFFD here, so unlike trim this does not preserve them.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::optional<std::vector<char32_t>> decode_utf8(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    auto [cp, len] = next(s, i);
    if (len == 0) return std::nullopt;
    out.push_back(cp);
    i += len;
  }
  return out;
}

std::vector<char32_t> decode_utf8_lossy(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    auto [cp, len] = next(s, i);
    out.push_back(len ? cp : 0xFFFD);
    // Steps one byte after a failure: E2 82 followed by "a" gives U+FFFD twice, then "a".
    i += len ? len : 1;
  }
  return out;
}

void append_utf8(char32_t cp, std::string& out) { json::append_utf8(out, cp); }

}  // namespace murmelo::unicode
