/*
 * Turns bytes into base64 text and back through one alphabet and a reverse table built from it at
 * compile time. Encoding works on groups of three bytes and appends to the caller's string.
 * Decoding first derives the exact size from the length and the padding, then checks and converts
 * four characters at a time, and wipes the output on refusal.
 */
#include "json/base64.h"

#include <array>
#include <string.h>

namespace murmelo::json {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes outside the alphabet keep -1, '=' among them, so a misplaced pad fails the same lookup as
// a stray character.
constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

}  // namespace

void base64_encode_to(std::span<const std::uint8_t> in, std::string& out) {
  // Four characters for each started group of three: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve(out.size() + (in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = in.size() - i;
  // One byte fills two characters, the low four bits of the second being zero: "M" gives "TQ==".
  if (rest == 1) {
    std::uint32_t v = std::uint32_t{in[i]} << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  base64_encode_to(bytes, out);
  return out;
}

std::optional<std::size_t> base64_decoded_size(std::string_view t) {
  if (t.size() % 4 != 0) return std::nullopt;
  if (t.empty()) return 0;
  std::size_t pad = 0;
  // The text has at least four characters here, so size() - 2 is in range. "TQ==" gives 4 / 4 * 3
  // - 2 = 1.
  if (t.back() == '=') pad = t[t.size() - 2] == '=' ? 2 : 1;
  return t.size() / 4 * 3 - pad;
}

bool base64_decode_to(std::string_view t, std::span<std::uint8_t> out) {
  auto size = base64_decoded_size(t);
  auto refuse = [&] {
    // explicit_bzero is not optimised away, as a plain memset might be.
    if (!out.empty()) explicit_bzero(out.data(), out.size());
    return false;
  };
  if (!size || *size != out.size()) return refuse();
  std::size_t o = 0;
  for (std::size_t i = 0; i < t.size(); i += 4) {
    bool last = i + 4 == t.size();
    std::int8_t v[4];
    std::size_t pad = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      auto c = static_cast<unsigned char>(t[i + j]);
      if (c == '=' && last && j >= 2) {
        v[j] = 0;
        ++pad;
        continue;
      }
      if (pad != 0) return refuse();  // a character after a pad
      v[j] = kTable[c];
      if (v[j] < 0) return refuse();
    }
    std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) |
                      (std::uint32_t(v[2]) << 6) | std::uint32_t(v[3]);
    // Leftover bits of the last character must be zero.
    if (pad == 1 && (n & 0xFF) != 0) return refuse();
    // "TQ==" gives n = 0x4D0000 and passes; "TR==" gives 0x4D1000 and is refused, so one byte has
    // only one spelling.
    if (pad == 2 && (n & 0xFFFF) != 0) return refuse();
    out[o++] = static_cast<std::uint8_t>(n >> 16);
    if (pad < 2) out[o++] = static_cast<std::uint8_t>(n >> 8);
    if (pad < 1) out[o++] = static_cast<std::uint8_t>(n);
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  auto size = base64_decoded_size(text);
  if (!size) return std::nullopt;
  std::vector<std::uint8_t> out(*size);
  if (!base64_decode_to(text, out)) return std::nullopt;
  return out;
}

}  // namespace murmelo::json
