// X-Wing (draft-connolly-cfrg-xwing-kem): ML-KEM-768 and X25519 joined by a
// SHA3-256 combiner. The private key is the 32-byte seed both halves grow from.
#pragma once

#include "crypto/kem.h"

namespace murmelo::e2e::crypto {

inline constexpr std::size_t kXWingPrivateKeySize = 32;
inline constexpr std::size_t kXWingPublicKeySize = 1216;  // ML-KEM-768 ek || X25519
inline constexpr std::size_t kXWingCiphertextSize = 1120; // ML-KEM-768 ct || X25519
inline constexpr std::size_t kXWingSharedSecretSize = 32;
inline constexpr std::size_t kXWingEncapSeedSize = 64;    // ML-KEM m || X25519 ephemeral

// GenerateKeyPairDerand(sk): the public key of a 32-byte seed.
[[nodiscard]] CryptoResult<Bytes> xwing_public_key(BytesView seed);
// HPKE's DeriveKeyPair: seed = SHAKE256(ikm, 32).
[[nodiscard]] CryptoResult<KemKeyPair> xwing_derive_key_pair(BytesView ikm);
[[nodiscard]] CryptoResult<KemEncapsulation> xwing_encapsulate_derand(BytesView public_key, BytesView eseed);
[[nodiscard]] CryptoResult<SecretBytes> xwing_decapsulate(BytesView ciphertext, BytesView seed);
// The same with the key pair's public key at hand: its X25519 half is taken
// from it rather than computed.
[[nodiscard]] CryptoResult<SecretBytes> xwing_decapsulate(BytesView ciphertext, BytesView seed,
                                                          BytesView public_key);

}  // namespace murmelo::e2e::crypto
