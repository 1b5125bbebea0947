#pragma once

// Standard base64 (RFC 4648, alphabet with '+' and '/'), always padded. Decoding is
// strict: the padding must be present and canonical, the unused bits of the last
// character zero, and nothing outside the alphabet (white space included) passes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo::json {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Appends to out (for callers that keep secrets in a buffer of their own).
void base64_encode_to(std::span<const std::uint8_t> bytes, std::string& out);

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
// The size the text decodes to, or none when its length or padding is wrong.
std::optional<std::size_t> base64_decoded_size(std::string_view text);
// Decodes into out, which must have base64_decoded_size(text) bytes; false when the
// text is not strict base64 (out is then zeroed).
bool base64_decode_to(std::string_view text, std::span<std::uint8_t> out);

// A byte string held as base64 text in JSON.
struct Base64Bytes {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const Base64Bytes&, const Base64Bytes&) = default;
};

}  // namespace murmelo::json
