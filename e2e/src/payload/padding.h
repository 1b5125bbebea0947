// A padded payload: the canonical encoding, the marker 0x80 and zero bytes up to
// one of ten bucket sizes, so the ciphertext shows only the bucket.
#pragma once

#include <cstddef>
#include <optional>

#include "e2e_error/e2e_error.h"
#include "payload/payload.h"

namespace murmelo::e2e::payload {

inline constexpr std::size_t kMaxPaddedSize = 65536;
inline constexpr std::uint8_t kPaddingMarker = 0x80;

// The smallest bucket of at least `length` bytes; none above 65536.
std::optional<std::size_t> bucket_for(std::size_t length);
bool is_bucket(std::size_t length);

// Validates, encodes and pads a payload for sending. Malformed payload "too large"
// when it fits no bucket; a link preview never goes below 32768 bytes.
E2eResult<Bytes> pad_payload(const Payload& payload);

// Opens the plaintext of one application message: bucket size, exact padding,
// CBOR reading, byte-exact re-encoding and validation, in that order.
E2eResult<Payload> decode_payload(BytesView bytes);

}  // namespace murmelo::e2e::payload
