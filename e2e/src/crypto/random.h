// Random bytes from the operating system's source (OpenSSL's RAND, seeded by
// getrandom).
#pragma once

#include <cstddef>
#include <span>

#include "crypto/error.h"
#include "crypto/secret.h"

namespace murmelo::e2e::crypto {

[[nodiscard]] CryptoResult<void> random_fill(std::span<std::uint8_t> out);
[[nodiscard]] CryptoResult<SecretBytes> random_secret(std::size_t n);
[[nodiscard]] CryptoResult<Bytes> random_bytes(std::size_t n);

}  // namespace murmelo::e2e::crypto
