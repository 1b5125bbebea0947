// Ed25519 (RFC 8032, pure). The private key is the 32-byte seed. Verification is
// strict: non-canonical S, non-canonical or small-order R and public keys are
// refused before libsodium's own check. libsodium signs in about half OpenSSL's
// time and verifies in less than half, and MLS signs and verifies every message.
#pragma once

#include <utility>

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

// A signing key made ready once. Loading a seed costs as much as a signature
// (the public point is computed), so a key that signs often keeps one of
// these. Move-only; the expanded key is wiped when freed. Safe to sign with
// from several threads at once.
class Ed25519Signer {
 public:
  [[nodiscard]] static CryptoResult<Ed25519Signer> from_seed(BytesView seed);
  Ed25519Signer(Ed25519Signer&&) noexcept = default;
  Ed25519Signer& operator=(Ed25519Signer&&) noexcept = default;
  Ed25519Signer(const Ed25519Signer&) = delete;
  Ed25519Signer& operator=(const Ed25519Signer&) = delete;

  [[nodiscard]] const Bytes& public_key() const { return public_key_; }
  // A copy of the seed, for a caller that stores the key.
  [[nodiscard]] SecretBytes seed() const;
  [[nodiscard]] Bytes sign(BytesView message) const;

 private:
  Ed25519Signer(SecretBytes secret_key, Bytes public_key)
      : secret_key_(std::move(secret_key)), public_key_(std::move(public_key)) {}
  SecretBytes secret_key_;  // libsodium's form: the seed, then the public key
  Bytes public_key_;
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
