// Whether this device accepts a payload that refers to an earlier message: the
// same rules on the receiving path (before the message is stored) and on the
// sending path (before it is encrypted). Pure: the caller looks the referenced
// message up and passes its summary.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "e2e_error/e2e_error.h"
#include "payload/payload.h"

namespace murmelo::e2e::payload {

// What the check needs of the referenced message, built by the local history
// relative to the chat of the message that carries the payload.
struct LocalTarget {
  std::string sender;                       // "chat:<user_id>:<device_id>"
  std::uint32_t poll_options = 0;           // read only when poll_multi is set
  std::optional<bool> poll_multi;           // none: the message carries no poll
  std::uint64_t created_at_ms = 0;
  bool deleted = false;
  bool same_chat = false;
};

// Edits, deletes and previews are accepted up to this long after their target.
inline constexpr std::uint64_t kChangeWindowMs = 30 * 60 * 1000;

// Validation, the payload's id against the message id, the sender's identity, then
// the rules of the variant. Refusals are RefusedByPolicy; errors of the
// validation and of the identity parsing pass unchanged.
E2eResult<void> check_payload_references(const Payload& payload, std::span<const std::uint8_t> sender,
                                         std::string_view message_id, std::uint64_t at_ms,
                                         const std::optional<LocalTarget>& target);

}  // namespace murmelo::e2e::payload
