/*
 * Folds text into a search key and supplies the character tests and UTF conversions this needs.
 * Text becomes UTF-32, so that one element is one code point, then passes of decomposing,
 * dropping, mapping, lowercasing and space collapsing run until one changes nothing or four have
 * run. Only then is each word cut by at most one Arabic prefix. The order matters: the dropped and
 * mapped tables expect decomposed text, and the prefixes expect mapped letters.
 */
#include "search_key/search_key.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <array>

namespace murmelo::core {

namespace {

// The ranges leave out U+0009 to U+000D and U+0085. Those are white space, and dropping them would
// join the words on either side before collapse_spaces sees the gap.
bool dropped(char32_t c) {
  return c == 0x061C || c == 0x0640 || (c >= 0x064B && c <= 0x065F) || c == 0x0670 || (c >= 0x200C && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c <= 0x0008 || (c >= 0x000E && c <= 0x001F) ||
         (c >= 0x007F && c <= 0x0084) || (c >= 0x0086 && c <= 0x009F);
}

// The folded form of a mapped character, or 0 when it is not mapped.
char32_t mapped(char32_t c) {
  if (c >= 0x0660 && c <= 0x0669) return U'0' + (c - 0x0660);
  if (c >= 0x06F0 && c <= 0x06F9) return U'0' + (c - 0x06F0);
  switch (c) {
    case 0x0671: return 0x0627;
    case 0x0629:
    case 0x06D5: return 0x0647;
    case 0x0643: return 0x06A9;
    case 0x0649:
    case 0x064A: return 0x06CC;
    default: return 0;
  }
}

std::u32string nfkd(const std::u32string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFKDInstance(status);
  if (U_FAILURE(status)) return text;
  auto u = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size()));
  icu::UnicodeString out = n->normalize(u, status);
  if (U_FAILURE(status)) return text;
  std::u32string result(static_cast<std::size_t>(out.countChar32()), U'\0');
  UErrorCode s2 = U_ZERO_ERROR;
  const int32_t len = out.toUTF32(reinterpret_cast<UChar32*>(result.data()), static_cast<int32_t>(result.size()), s2);
  result.resize(static_cast<std::size_t>(len));
  return result;
}

std::u32string collapse_spaces(const std::u32string& text) {
  std::u32string out;
  bool pending = false;
  for (char32_t c : text) {
    if (is_search_space(c)) {
      // A gap is only remembered here and written before the next kept character, so leading and
      // trailing space leaves nothing: " a  b " gives "a b".
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(U' ');
    pending = false;
    out.push_back(c);
  }
  return out;
}

bool is_letter(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER: return true;
    default: return false;
  }
}

// Spelled in the letters that mapped() produces, such as U+06A9 for U+0643; an unmapped spelling
// would never match. No two begin with the same letter, so at most one fits a word.
constexpr std::array<std::u32string_view, 6> kPrefixes = {U"\u0648\u0627\u0644", U"\u0628\u0627\u0644",
                                                          U"\u06A9\u0627\u0644", U"\u0641\u0627\u0644",
                                                          U"\u0644\u0644",       U"\u0627\u0644"};

std::u32string strip_arabic_prefix(std::u32string word) {
  std::size_t first = word.size();
  std::size_t last = 0;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (is_letter(word[i])) {
      if (first == word.size()) first = i;
      last = i;
    }
  if (first == word.size()) return word;
  for (auto prefix : kPrefixes) {
    if (std::u32string_view(word).substr(first).starts_with(prefix)) {
      const std::size_t after = first + prefix.size();
      // Counts up to the last letter, so closing punctuation does not lift a short word over the
      // limit. U+0627 U+0644 followed by four letters leaves 4 and is cut; U+0627 U+0644 U+0644
      // U+0647 leaves 2 and stays whole.
      const std::size_t count = last >= after ? last - after + 1 : 0;
      if (count >= 3) return word.substr(0, first) + word.substr(after);
    }
  }
  return word;
}

}  // namespace

bool is_search_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_search_alnum(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  const auto u = static_cast<UChar32>(c);
  return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || u_charType(u) == U_DECIMAL_DIGIT_NUMBER ||
         u_charType(u) == U_LETTER_NUMBER || u_charType(u) == U_OTHER_NUMBER;
}

// Seeing one character alone, it gives a capital sigma its non-final form even at the end of a
// word.
std::u32string lower_char(char32_t c) {
  UChar src[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(src, n, static_cast<UChar32>(c));
  UChar dst[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = u_strToLower(dst, 8, src, n, "", &status);
  if (U_FAILURE(status)) return std::u32string(1, c);
  std::u32string out;
  for (int32_t i = 0; i < len;) {
    UChar32 ch;
    U16_NEXT(dst, i, len, ch);
    out.push_back(static_cast<char32_t>(ch));
  }
  return out;
}

// Malformed bytes do not fail the call: ICU puts U+FFFD in their place.
std::u32string utf32_from_utf8(std::string_view text) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::u32string out;
  out.reserve(static_cast<std::size_t>(u.length()));
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  return out;
}

std::string utf8_from_utf32(std::u32string_view text) {
  auto u = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size()));
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string normalize_search_key(std::string_view text) {
  std::u32string s = utf32_from_utf8(text);
  for (int cycle = 0; cycle < 4; ++cycle) {
    std::u32string t;
    for (char32_t c : nfkd(s)) {
      // U+0623 arrives here as U+0627 U+0654, so dropping the mark leaves the bare letter. A Latin
      // accent such as U+0301 is not in the ranges and stays in the key.
      if (dropped(c)) continue;
      if (char32_t m = mapped(c)) {
        t.push_back(m);
        continue;
      }
      t += lower_char(c);
    }
    // Decomposed a second time because dropping a character can bring combining marks together
    // that then need canonical reordering.
    std::u32string v = collapse_spaces(nfkd(t));
    if (v == s) break;
    s = std::move(v);
  }
  std::u32string out;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t end = s.find(U' ', start);
    if (end == std::u32string::npos) end = s.size();
    if (end > start) {
      if (!out.empty()) out.push_back(U' ');
      // Runs once per word, after the passes; inside them a word could lose a further prefix on
      // each pass.
      out += strip_arabic_prefix(s.substr(start, end - start));
    }
    start = end + 1;
  }
  return utf8_from_utf32(out);
}

}  // namespace murmelo::core
