// Ed25519 (RFC 8032, pure). The private key is the 32-byte seed. Verification is
// strict: non-canonical S, non-canonical or small-order R and public keys are
// refused before OpenSSL's own check.
#pragma once

#include "crypto/error.h"
#include "crypto/secret.h"

namespace murmelo::e2e::crypto {

inline constexpr std::size_t kEd25519SeedSize = 32;
inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

struct Ed25519KeyPair {
  SecretBytes private_key;  // the 32-byte seed
  Bytes public_key;         // 32 bytes
};

[[nodiscard]] CryptoResult<Ed25519KeyPair> ed25519_generate();
[[nodiscard]] CryptoResult<Ed25519KeyPair> ed25519_from_seed(BytesView seed);
[[nodiscard]] CryptoResult<Bytes> ed25519_public_key(BytesView seed);
[[nodiscard]] CryptoResult<Bytes> ed25519_sign(BytesView seed, BytesView message);
// False for a bad signature and for any malformed input.
[[nodiscard]] bool ed25519_verify(BytesView public_key, BytesView message, BytesView signature);

// The explicit checks of strict verification, exposed for tests.
[[nodiscard]] bool ed25519_scalar_is_canonical(BytesView s);
[[nodiscard]] bool ed25519_point_is_acceptable(BytesView encoded_point);

}  // namespace murmelo::e2e::crypto
