#include "crypto/xwing.h"

namespace murmelo::e2e::crypto {

// Filled in with ML-KEM-768.
CryptoResult<Bytes> xwing_public_key(BytesView) { return crypto_fail(CryptoErrc::UnsupportedAlgorithm, "X-Wing"); }
CryptoResult<KemKeyPair> xwing_derive_key_pair(BytesView) {
  return crypto_fail(CryptoErrc::UnsupportedAlgorithm, "X-Wing");
}
CryptoResult<KemEncapsulation> xwing_encapsulate_derand(BytesView, BytesView) {
  return crypto_fail(CryptoErrc::UnsupportedAlgorithm, "X-Wing");
}
CryptoResult<SecretBytes> xwing_decapsulate(BytesView, BytesView) {
  return crypto_fail(CryptoErrc::UnsupportedAlgorithm, "X-Wing");
}

}  // namespace murmelo::e2e::crypto
