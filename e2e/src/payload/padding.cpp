/*
 * Turns a payload into a padded bucket and back. Sending validates, encodes, adds the marker and
 * fills with zeros. Opening finds the marker from the end, reads the map before it, and compares a
 * fresh encoding with the bytes received.
 */
#include "payload/padding.h"

#include <algorithm>

#include "crypto/secret.h"
#include "payload/validate.h"
#include "result/try.h"

namespace murmelo::e2e::payload {
namespace {

constexpr std::size_t kSmallest = 256;
constexpr std::size_t kStep = 16384;
constexpr std::size_t kLinkPreviewFloor = 32768;

E2eError malformed(std::string detail) { return E2eError::malformed("payload", std::move(detail)); }

ReadResult<Payload> read_payload(BytesView encoding) {
  Decoder d(encoding);
  // Tags and indefinite maps pass here, but the re-encoding in decode_payload has neither, so such
  // input is refused there.
  VY_TRY(auto h, d.head_after_tags());
  if (h.type != Head::Type::map && h.type != Head::Type::map_indefinite)
    return std::unexpected(
        ReadError::reading_failure(std::string("invalid type: ") + std::string(describe(h.type)) + ", expected map"));
  std::optional<std::uint64_t> count;
  if (h.type == Head::Type::map) count = h.arg;
  return read_payload_map(d, count);
}

}  // namespace

bool is_bucket(std::size_t n) {
  if (n == kSmallest) return true;
  // A power of two shares no bit with its predecessor: 512 & 511 is 0, while 768 & 767 is 512.
  if (n > kSmallest && n <= kStep) return (n & (n - 1)) == 0;
  return n > kStep && n <= kMaxPaddedSize && n % kStep == 0;
}

std::optional<std::size_t> bucket_for(std::size_t length) {
  std::size_t b = kSmallest;
  if (length > kStep) {
    // Rounds up to a multiple of kStep: 16385 gives 32768. Exactly 16384 takes the doubling branch
    // and stays.
    b = (length + kStep - 1) / kStep * kStep;
  } else {
    while (b < length) b *= 2;
  }
  if (b > kMaxPaddedSize) return std::nullopt;
  return b;
}

E2eResult<Bytes> pad_payload(const Payload& payload) {
  VY_TRY_VOID(validate_body(payload));
  Bytes out = encode_body(payload);
  out.push_back(kPaddingMarker);
  // The marker is already counted, so the longest encoding that fits is 65535 bytes.
  auto bucket = bucket_for(out.size());
  if (bucket && std::holds_alternative<Body::LinkPreview>(payload.b.value)) bucket = std::max(*bucket, kLinkPreviewFloor);
  if (!bucket) {
    crypto::secure_zero(out);
    return std::unexpected(malformed("too large"));
  }
  out.resize(*bucket, 0);
  return out;
}

E2eResult<Payload> decode_payload(BytesView bytes) {
  if (!is_bucket(bytes.size())) return std::unexpected(malformed("not padded to a bucket"));
  const auto last = std::find_if(bytes.rbegin(), bytes.rend(), [](std::uint8_t b) { return b != 0; });
  if (last == bytes.rend()) return std::unexpected(malformed("all zeros"));
  if (*last != kPaddingMarker) return std::unexpected(malformed("bad padding"));
  // Drops the marker too: with it at index 9, rend - last is 10 and the encoding is the first 9
  // bytes.
  const BytesView encoding = bytes.first(static_cast<std::size_t>(bytes.rend() - last) - 1);

  auto payload = read_payload(encoding);
  if (!payload) return std::unexpected(malformed(payload.error().describe()));

  Bytes again = encode_body(*payload);
  const bool same = std::ranges::equal(again, encoding);
  // The copy holds plaintext, so it is wiped once compared, before either outcome returns.
  crypto::secure_zero(again);
  if (!same) return std::unexpected(malformed("not in canonical form"));

  VY_TRY_VOID(validate_body(*payload));
  return std::move(*payload);
}

}  // namespace murmelo::e2e::payload
