// The structural limits of a payload, the same on both sides: the sender refuses
// to encode a payload that breaks one, the receiver refuses one that arrives
// breaking it. Nothing here needs the local history.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "e2e_error/e2e_error.h"
#include "payload/payload.h"

namespace murmelo::e2e::payload {

// The largest file size a reference may give: what the user interface's numbers
// hold exactly.
inline constexpr std::uint64_t kMaxFileBytes = (std::uint64_t{1} << 53) - 1;
inline constexpr std::size_t kMaxMimeBytes = 255;

// Malformed payload with the first failed check's text; changes nothing.
E2eResult<void> validate_body(const Payload& payload);

// Not blank, at most `max_chars` characters, and no control, bidirectional
// embedding, override or isolate character (so no line break or tab either).
bool is_plain_line(std::size_t max_chars, std::string_view text);
// Every choice strictly greater than the one before.
bool choices_increasing(std::span<const std::uint8_t> choices);

// Characters are Unicode scalar values; an ill-formed byte counts as one.
std::size_t count_chars(std::string_view text);
// Empty after removing White_Space at both ends.
bool is_blank(std::string_view text);

}  // namespace murmelo::e2e::payload
