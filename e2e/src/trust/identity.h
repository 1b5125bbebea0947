// Device identities: the MLS credential identity "chat:<user_id>:<device_id>",
// both ids lowercase hyphenated UUID text. Pure functions; no storage.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "e2e_error/e2e_error.h"

namespace murmelo::e2e::trust {

struct DeviceIds {
  std::string user_id;
  std::string device_id;
  bool operator==(const DeviceIds&) const = default;
};

// Splits identity bytes into their two ids; BadCredential with "identity is not
// UTF-8", "identity lacks the chat: prefix", "identity lacks a device id", "user id
// is not a UUID" or "device id is not a UUID".
E2eResult<DeviceIds> parse_identity(std::span<const std::uint8_t> identity);
E2eResult<DeviceIds> parse_identity(std::string_view identity);

// The 16 bytes of a UUID text: every "-" is skipped and exactly 32 hexadecimal
// digits must remain; otherwise BadCredential "not a UUID".
E2eResult<std::array<std::uint8_t, 16>> uuid_text_to_bytes(std::string_view text);

}  // namespace murmelo::e2e::trust
