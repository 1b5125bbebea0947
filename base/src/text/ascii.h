#pragma once
// ASCII-only case mapping and hexadecimal digits, for protocol texts (schemes, header
// names, content types, file extensions, digests) where Unicode rules must not apply:
// only A-Z change case, every other byte (UTF-8 included) passes through as it is.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo::text {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);
// Equal when lower-cased by ascii_lower.
bool ascii_iequals(std::string_view a, std::string_view b);

// The value of one hexadecimal digit (either case), or -1.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool is_hex_digit(char c) { return hex_digit_value(c) >= 0; }

// Two digits a byte, high nibble first: "0a1b", or "0A1B" from hex_encode_upper.
std::string hex_encode(std::span<const std::uint8_t> bytes);
std::string hex_encode(std::span<const std::byte> bytes);
std::string hex_encode_upper(std::span<const std::uint8_t> bytes);
// The bytes of a text of hexadecimal digits (either case); nullopt for an odd length
// or any other character. The empty text is no bytes.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

}  // namespace murmelo::text
