// HKDF (RFC 5869) over HMAC with any hash of crypto/hash.h.
#pragma once

#include "crypto/error.h"
#include "crypto/hash.h"

namespace murmelo::e2e::crypto {

// HKDF-Extract(salt, IKM) -> PRK (hash_size bytes). An empty salt means the
// all-zero salt, as the RFC says.
[[nodiscard]] SecretBytes hkdf_extract(HashAlg alg, BytesView salt, BytesView ikm);

// HKDF-Expand(PRK, info, L). More than 255 * hash_size bytes fails with
// OutputTooLong.
[[nodiscard]] CryptoResult<SecretBytes> hkdf_expand(HashAlg alg, BytesView prk, BytesView info, std::size_t length);

}  // namespace murmelo::e2e::crypto
