// SPAKE2 in its asymmetric form (roles A and B) over the prime-order subgroup of
// edwards25519. A message is a side byte ('A' or 'B') and a compressed element.
#pragma once

#include <cstdint>
#include <optional>

#include "crypto/bytes.h"
#include "crypto/secret.h"

namespace murmelo::e2e::link {

using crypto::Bytes;
using crypto::BytesView;
using crypto::SecretBytes;

enum class Spake2Side : std::uint8_t { A = 0x41, B = 0x42 };

inline constexpr std::size_t kSpake2MessageSize = 33;

struct Spake2State {
  Spake2Side side = Spake2Side::A;
  SecretBytes scalar;    // 32 bytes, little-endian, reduced
  SecretBytes password;  // as given
  Bytes id_a;
  Bytes id_b;
  Bytes message;  // own 33 bytes
};

// `random64` is reduced modulo the group order to the secret scalar. None when the
// scalar or the blinded element is degenerate (never for real random input).
std::optional<Spake2State> spake2_start(Spake2Side side, BytesView password, BytesView id_a, BytesView id_b,
                                        BytesView random64);

// The 32-byte shared key; none for a message of the wrong length or side or an
// element that does not decode into the group.
std::optional<SecretBytes> spake2_finish(Spake2State state, BytesView peer_message);

}  // namespace murmelo::e2e::link
