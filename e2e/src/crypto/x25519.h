// X25519 (RFC 7748) with 32-byte raw keys.
#pragma once

#include "crypto/error.h"
#include "crypto/secret.h"

namespace murmelo::e2e::crypto {

inline constexpr std::size_t kX25519KeySize = 32;

struct X25519KeyPair {
  SecretBytes private_key;  // 32 bytes
  Bytes public_key;         // 32 bytes
};

[[nodiscard]] CryptoResult<X25519KeyPair> x25519_generate();
[[nodiscard]] CryptoResult<Bytes> x25519_public_key(BytesView private_key);
// The shared secret; an all-zero result (a low-order peer key) fails with InvalidKey.
[[nodiscard]] CryptoResult<SecretBytes> x25519(BytesView private_key, BytesView peer_public_key);

struct X25519Exchange {
  SecretBytes shared_secret;
  Bytes public_key;  // of private_key
};
// x25519 and our own public key together (a KEM needs both).
[[nodiscard]] CryptoResult<X25519Exchange> x25519_exchange(BytesView private_key, BytesView peer_public_key);

}  // namespace murmelo::e2e::crypto
