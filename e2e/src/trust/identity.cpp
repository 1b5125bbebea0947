/*
 * Parses device identities and UUID text into checked values. The byte overload of parse_identity
 * forwards to the text one, which cuts at the prefix and the next colon and demands the canonical
 * form of both ids. uuid_text_to_bytes is looser about hyphens and yields raw bytes.
 */
#include "trust/identity.h"

#include "json/uuid.h"
#include "text/unicode_text.h"

namespace murmelo::e2e::trust {
namespace {

constexpr std::string_view kPrefix = "chat:";

// 36 characters, lowercase hexadecimal digits with dashes at 8, 13, 18 and 23:
// exactly the form a UUID is written in.
bool is_canonical_uuid(std::string_view s) {
  // Printing the parsed value and comparing it with the input leaves one spelling per id, so
  // callers can compare ids as strings.
  const auto u = json::Uuid::parse(s);
  return s.size() == 36 && u && u->to_string() == s;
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
  // Cuts at the first colon; a further one lands in the device part and fails the UUID test.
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
  std::string digits;
  for (char c : text) {
    if (c == '-') continue;
    // Stops at the 33rd character that is not a hyphen, so long input cannot grow the buffer.
    if (digits.size() == 32) return std::unexpected(E2eError::bad_credential("not a UUID"));
    digits += c;
  }
  const auto u = digits.size() == 32 ? json::Uuid::parse(digits) : std::nullopt;
  if (!u) return std::unexpected(E2eError::bad_credential("not a UUID"));
  return u->bytes();
}

}  // namespace murmelo::e2e::trust
