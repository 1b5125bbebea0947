/*
 * Converts between bytes and hexadecimal text and compares texts without regard to ASCII case. The
 * public encoders share one template and differ in element type and digit table, while decoding
 * takes either case.
 */
#include "text/ascii.h"

namespace murmelo::text {
namespace {

template <class Byte>
std::string encode(std::span<const Byte> bytes, const char* digits) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (Byte b : bytes) {
    const auto v = static_cast<unsigned>(b);
    // An 8-bit value shifted by 4 is at most 15, so it needs no mask: 0x1B gives digits 1 and 11.
    out.push_back(digits[v >> 4]);
    out.push_back(digits[v & 0xF]);
  }
  return out;
}

constexpr char kLower[] = "0123456789abcdef";
constexpr char kUpper[] = "0123456789ABCDEF";

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string hex_encode(std::span<const std::uint8_t> bytes) { return encode(bytes, kLower); }
std::string hex_encode(std::span<const std::byte> bytes) { return encode(bytes, kLower); }
std::string hex_encode_upper(std::span<const std::uint8_t> bytes) { return encode(bytes, kUpper); }

std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
  // An even length keeps text[i + 1] below in range.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_digit_value(text[i]);
    const int lo = hex_digit_value(text[i + 1]);
    // One bad digit discards the whole result: "0a4g" gives nullopt, not the byte 0x0A.
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

}  // namespace murmelo::text
