// The HPKE key encapsulation mechanisms (RFC 9180 section 4): DHKEM(X25519,
// HKDF-SHA256) and X-Wing (ML-KEM-768 + X25519). Private keys are the KEM's
// serialised private key: 32 bytes for both (X-Wing keeps its seed).
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/error.h"
#include "crypto/secret.h"

namespace murmelo::e2e::crypto {

enum class KemId : std::uint16_t {
  DhKemX25519Sha256 = 0x0020,
  XWing = 0x647a,
};

struct KemSizes {
  std::size_t shared_secret;    // Nsecret
  std::size_t enc;              // Nenc
  std::size_t public_key;       // Npk
  std::size_t private_key;      // Nsk
  std::size_t encap_randomness; // bytes encap draws (ikmE for DHKEM, eseed for X-Wing)
};

[[nodiscard]] KemSizes kem_sizes(KemId kem);

struct KemKeyPair {
  SecretBytes private_key;
  Bytes public_key;
};

struct KemEncapsulation {
  SecretBytes shared_secret;
  Bytes enc;
};

[[nodiscard]] CryptoResult<KemKeyPair> kem_generate_key_pair(KemId kem);
// DeriveKeyPair(ikm): the same ikm gives the same key pair.
[[nodiscard]] CryptoResult<KemKeyPair> kem_derive_key_pair(KemId kem, BytesView ikm);
[[nodiscard]] CryptoResult<Bytes> kem_public_key(KemId kem, BytesView private_key);
[[nodiscard]] CryptoResult<KemEncapsulation> kem_encap(KemId kem, BytesView public_key);
// Encap with the given randomness (kem_sizes(kem).encap_randomness bytes): for
// known-answer tests.
[[nodiscard]] CryptoResult<KemEncapsulation> kem_encap_derand(KemId kem, BytesView public_key, BytesView randomness);
[[nodiscard]] CryptoResult<SecretBytes> kem_decap(KemId kem, BytesView enc, BytesView private_key);
// Decap by a recipient that keeps its public key beside the private one (a tree
// node's key, a key package's init key), which is then not computed again. A
// public key that is not the private key's gives another shared secret, so
// what it opens fails to authenticate.
[[nodiscard]] CryptoResult<SecretBytes> kem_decap(KemId kem, BytesView enc, BytesView private_key,
                                                  BytesView public_key);

}  // namespace murmelo::e2e::crypto
