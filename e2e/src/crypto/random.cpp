/*
 * Fills buffers from RAND_bytes; random_secret and random_bytes both go through random_fill and
 * hand back a buffer only once it is completely filled.
 */
#include "crypto/random.h"

#include <openssl/rand.h>

#include <climits>

#include "result/try.h"

namespace murmelo::e2e::crypto {

CryptoResult<void> random_fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // RAND_bytes takes an int length, so larger requests go in pieces of at most INT_MAX bytes.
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
  VY_TRY_VOID(random_fill(s.span()));
  return s;
}

CryptoResult<Bytes> random_bytes(std::size_t n) {
  Bytes b(n);
  VY_TRY_VOID(random_fill(b));
  return b;
}

}  // namespace murmelo::e2e::crypto
