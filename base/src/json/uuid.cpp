/*
 * Turns identifier text into sixteen bytes and back, and hashes those bytes. Parsing picks the
 * text form by length alone, strips braces or the URN prefix, and passes 32 or 36 characters on to
 * be decoded. Decoding and writing each have an SSE2 path and a portable one that give the same
 * results, so a change to one needs its match in the other. Text that does not fit gives nullopt.
 */
#include "json/uuid.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace murmelo::json {

namespace {

#if defined(__SSE2__)
// Sixteen hex digits to eight bytes; false if any is no digit.
bool hex16(const char* p, std::uint8_t* out) {
  // Reads exactly 16 bytes, at any alignment; the caller must have that many.
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Bytes from 0x80 compare as negative: neither range takes them.
  const __m128i lower = _mm_or_si128(x, _mm_set1_epi8(0x20));
  // Digits are tested on x, not on the folded copy: setting 0x20 would turn the control bytes
  // 0x10..0x19 into '0'..'9'.
  const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(x, _mm_set1_epi8('9' + 1)));
  const __m128i letter =
      _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
  if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xFFFF) return false;
  // '0'..'9' keep their low four bits; 'a'..'f' and 'A'..'F' have 1..6 there, plus 9.
  const __m128i nibble = _mm_add_epi8(_mm_and_si128(x, _mm_set1_epi8(0x0F)), _mm_and_si128(letter, _mm_set1_epi8(9)));
  // Each pair of digits (high first) into one byte.
  const __m128i high = _mm_slli_epi16(_mm_and_si128(nibble, _mm_set1_epi16(0x00FF)), 4);
  // The first digit of a pair is the low byte of its 16-bit lane: "4f" gives 0x0F04, so high is
  // 0x0040, low is 0x000F and the two join to 0x4F.
  const __m128i low = _mm_srli_epi16(nibble, 8);
  // No lane exceeds 0xFF, so the saturating pack changes no value.
  const __m128i bytes = _mm_packus_epi16(_mm_or_si128(high, low), _mm_setzero_si128());
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
  return true;
}

// Reads 32 digits, with hyphens at 8, 13, 18 and 23 when hyphenated.
std::optional<Uuid> digits(std::string_view t, bool hyphenated) {
  char packed[32];
  const char* d = t.data();
  if (hyphenated) {
    // These indexes are unchecked: parse passes 36 characters whenever hyphenated is set.
    if (t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return std::nullopt;
    // Closes the 8-4-4-4-12 groups up into 32 adjacent digits, since hex16 takes 16 in a row.
    std::memcpy(packed, d, 8);
    std::memcpy(packed + 8, d + 9, 4);
    std::memcpy(packed + 12, d + 14, 4);
    std::memcpy(packed + 16, d + 19, 4);
    std::memcpy(packed + 20, d + 24, 12);
    d = packed;
  }
  std::array<std::uint8_t, 16> b{};
  if (!hex16(d, b.data()) || !hex16(d + 16, b.data() + 8)) return std::nullopt;
  return Uuid(b);
}
#else
constexpr std::array<std::int8_t, 256> make_hex() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
  return t;
}
constexpr auto kHex = make_hex();

// The cast keeps a char from 0x80 up from becoming a negative index where char is signed.
int hex(char c) { return kHex[static_cast<unsigned char>(c)]; }

// Reads 32 digits, with hyphens at 8, 13, 18 and 23 when hyphenated.
std::optional<Uuid> digits(std::string_view t, bool hyphenated) {
  static constexpr std::array<std::uint8_t, 16> kPlainAt = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
  // Where each byte's first digit stands; byte 4 starts at 9 because 8 is a hyphen.
  static constexpr std::array<std::uint8_t, 16> kHyphenatedAt = {0,  2,  4,  6,  9,  11, 14, 16,
                                                                 19, 21, 24, 26, 28, 30, 32, 34};
  if (hyphenated && (t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-')) return std::nullopt;
  const auto& at = hyphenated ? kHyphenatedAt : kPlainAt;
  std::array<std::uint8_t, 16> b{};
  int bad = 0;
  for (std::size_t n = 0; n < 16; ++n) {
    const int hi = hex(t[at[n]]);
    const int lo = hex(t[at[n] + 1u]);
    // A non-digit is -1, and its sign bit survives every later OR, so one test after the loop
    // covers all 32 digits.
    bad |= hi | lo;
    b[n] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  if (bad < 0) return std::nullopt;
  return Uuid(b);
}
#endif

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view t) {
  switch (t.size()) {
    case 32: return digits(t, false);
    case 36: return digits(t, true);
    case 38:
      if (t.front() != '{' || t.back() != '}') return std::nullopt;
      return digits(t.substr(1, 36), true);
    case 45:
      // The prefix must match exactly, in lower case, unlike the digits after it.
      if (t.substr(0, 9) != "urn:uuid:") return std::nullopt;
      return digits(t.substr(9), true);
    default: return std::nullopt;
  }
}

bool Uuid::is_nil() const {
  for (auto b : bytes_)
    if (b != 0) return false;
  return true;
}

// The caller provides room for 36 characters; no terminating zero is written.
void Uuid::write_to(char* out) const {
#if defined(__SSE2__)
  // Every id a record or an event holds is written this way: all 32 digits at once.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes_.data()));
  const __m128i low = _mm_set1_epi8(0x0F);
  // SSE2 has no shift by bytes, so the mask removes the bits that the 16-bit shift brings in from
  // the neighbouring byte.
  const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), low);
  const __m128i lo = _mm_and_si128(v, low);
  auto digits = [](__m128i n) {
    // Nibble 11 becomes 11 + 48 = 59, and being above 9 gets 39 more: 98, which is 'b'.
    const __m128i letter = _mm_cmpgt_epi8(n, _mm_set1_epi8(9));
    return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), _mm_and_si128(letter, _mm_set1_epi8('a' - '0' - 10)));
  };
  char h[32];
  // Interleaving puts each high nibble before its low one; bytes 0..7 fill this half and 8..15 the
  // next.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), digits(_mm_unpacklo_epi8(hi, lo)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 16), digits(_mm_unpackhi_epi8(hi, lo)));
  std::memcpy(out, h, 8);
  out[8] = '-';
  std::memcpy(out + 9, h + 8, 4);
  out[13] = '-';
  std::memcpy(out + 14, h + 12, 4);
  out[18] = '-';
  std::memcpy(out + 19, h + 16, 4);
  out[23] = '-';
  std::memcpy(out + 24, h + 20, 12);
#else
  static constexpr char hexd[] = "0123456789abcdef";
  std::size_t o = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out[o++] = '-';
    out[o++] = hexd[bytes_[i] >> 4];
    out[o++] = hexd[bytes_[i] & 0xF];
  }
#endif
}

std::string Uuid::to_string() const {
  std::string s(36, '\0');
  write_to(s.data());
  return s;
}

}  // namespace murmelo::json

std::size_t std::hash<murmelo::json::Uuid>::operator()(const murmelo::json::Uuid& u) const noexcept {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::memcpy(&a, u.bytes().data(), 8);
  std::memcpy(&b, u.bytes().data() + 8, 8);
  // Multiplying one half keeps ids with equal halves from all hashing to zero, as a plain XOR
  // would. The halves are loaded in the machine's byte order, so the result can differ between
  // platforms.
  return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
}
