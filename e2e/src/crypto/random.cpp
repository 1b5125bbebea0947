#include "crypto/random.h"

#include <openssl/rand.h>

#include <climits>

namespace murmelo::e2e::crypto {

CryptoResult<void> random_fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t chunk = std::min<std::size_t>(out.size() - done, INT_MAX);
    if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
      return crypto_fail(CryptoErrc::RandomFailure);
    }
    done += chunk;
  }
  return {};
}

CryptoResult<SecretBytes> random_secret(std::size_t n) {
  SecretBytes s(n);
  if (auto r = random_fill(s.span()); !r) return std::unexpected(r.error());
  return s;
}

CryptoResult<Bytes> random_bytes(std::size_t n) {
  Bytes b(n);
  if (auto r = random_fill(b); !r) return std::unexpected(r.error());
  return b;
}

}  // namespace murmelo::e2e::crypto
