/*
 * Decodes UTF-8 into code points, strictly or with replacement, and trims Unicode white space on
 * top of that. Both decoders step through the text with next(), whose length 0 signals an invalid
 * sequence.
 */
#include "lib/text.h"

#include "json/utf8.h"

namespace vy::desktop {
namespace {
// One code point at s[i]: its value and length, or length 0 when invalid.
std::pair<char32_t, std::size_t> next(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: 0xC3 >> 5 is 6, so 2 bytes. A stray continuation byte such as
  // 0x80 matches no case and gives 0.
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {0, 0};
  // The mask keeps the lead byte's payload: for C3 A9 it is 0x1F, leaving 3, and (3 << 6) | 0x29
  // is 0xE9.
  char32_t cp = len == 1 ? c : c & (0x7Fu >> len);
  for (std::size_t k = 1; k < len; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc >> 6) != 2) return {0, 0};
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Smallest value allowed per length, which refuses overlong forms: C0 80 decodes to 0, below
  // 0x80.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, len};
}
}  // namespace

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
    // Skipping a single byte lets decoding pick up again at the next valid lead byte.
    i += len ? len : 1;
  }
  return out;
}

void append_utf8(char32_t cp, std::string& out) { murmelo::json::append_utf8(out, cp); }

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string trim_unicode_space(std::string_view text) {
  auto cps = decode_utf8_lossy(text);
  std::size_t b = 0, e = cps.size();
  while (b < e && is_unicode_space(cps[b])) ++b;
  while (e > b && is_unicode_space(cps[e - 1])) --e;
  std::string out;
  for (std::size_t i = b; i < e; ++i) append_utf8(cps[i], out);
  return out;
}

}  // namespace vy::desktop
