// AES-GCM with a 12-byte nonce and a 16-byte tag appended to the ciphertext.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/error.h"
#include "crypto/secret.h"

namespace murmelo::e2e::crypto {

enum class AeadAlg : std::uint8_t { Aes128Gcm, Aes256Gcm };

[[nodiscard]] std::size_t aead_key_size(AeadAlg alg);
inline constexpr std::size_t kAeadNonceSize = 12;
inline constexpr std::size_t kAeadTagSize = 16;

// ciphertext || tag. Wrong key or nonce sizes fail with InvalidLength.
[[nodiscard]] CryptoResult<Bytes> aead_seal(AeadAlg alg, BytesView key, BytesView nonce, BytesView aad,
                                            BytesView plaintext);

// The plaintext, or AuthenticationFailed for any tampering (a ciphertext shorter
// than the tag included).
[[nodiscard]] CryptoResult<SecretBytes> aead_open(AeadAlg alg, BytesView key, BytesView nonce, BytesView aad,
                                                  BytesView ciphertext);

}  // namespace murmelo::e2e::crypto
