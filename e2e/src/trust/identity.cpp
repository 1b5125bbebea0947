#include "trust/identity.h"

#include "text/unicode_text.h"

namespace murmelo::e2e::trust {
namespace {

constexpr std::string_view kPrefix = "chat:";

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// 36 characters, lowercase hexadecimal digits with dashes at 8, 13, 18 and 23.
bool is_canonical_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !is_lower_hex(s[i])) return false;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

E2eResult<DeviceIds> parse_identity(std::span<const std::uint8_t> identity) {
  return parse_identity(std::string_view(reinterpret_cast<const char*>(identity.data()), identity.size()));
}

E2eResult<DeviceIds> parse_identity(std::string_view identity) {
  if (identity.size() > static_cast<std::size_t>(INT32_MAX) || !unicode::decode_utf8(identity))
    return std::unexpected(E2eError::bad_credential("identity is not UTF-8"));
  if (!identity.starts_with(kPrefix))
    return std::unexpected(E2eError::bad_credential("identity lacks the chat: prefix"));
  const std::string_view rest = identity.substr(kPrefix.size());
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos)
    return std::unexpected(E2eError::bad_credential("identity lacks a device id"));
  const std::string_view user = rest.substr(0, colon);
  const std::string_view device = rest.substr(colon + 1);
  if (!is_canonical_uuid(user)) return std::unexpected(E2eError::bad_credential("user id is not a UUID"));
  if (!is_canonical_uuid(device)) return std::unexpected(E2eError::bad_credential("device id is not a UUID"));
  return DeviceIds{std::string(user), std::string(device)};
}

E2eResult<std::array<std::uint8_t, 16>> uuid_text_to_bytes(std::string_view text) {
  std::array<std::uint8_t, 16> out{};
  std::size_t digits = 0;
  for (char c : text) {
    if (c == '-') continue;
    const int v = hex_value(c);
    if (v < 0 || digits == 32) return std::unexpected(E2eError::bad_credential("not a UUID"));
    out[digits / 2] = static_cast<std::uint8_t>(digits % 2 == 0 ? v << 4 : out[digits / 2] | v);
    ++digits;
  }
  if (digits != 32) return std::unexpected(E2eError::bad_credential("not a UUID"));
  return out;
}

}  // namespace murmelo::e2e::trust
