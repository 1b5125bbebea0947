/*
 * Turns a suite number into its HPKE algorithm triple, the one place where a CipherSuite is built
 * from a number, and generates signature key pairs.
 */
#include "crypto/suite.h"

#include "result/try.h"

namespace murmelo::e2e::crypto {

CryptoResult<CipherSuite> CipherSuite::by_id(std::uint16_t id) {
  switch (id) {
    case kSuiteX25519:
      return CipherSuite(id, {KemId::DhKemX25519Sha256, KdfId::HkdfSha256, AeadId::Aes128Gcm});
    case kSuiteXWing:
      return CipherSuite(id, {KemId::XWing, KdfId::HkdfSha256, AeadId::Aes128Gcm});
    default:
      return crypto_fail(CryptoErrc::UnsupportedAlgorithm, "cipher suite");
  }
}

CryptoResult<SignatureKeyPair> CipherSuite::signature_generate() const {
  VY_TRY(auto pair, ed25519_generate());
  // Moved because SecretBytes has no copy constructor.
  return SignatureKeyPair{std::move(pair.private_key), std::move(pair.public_key)};
}

}  // namespace murmelo::e2e::crypto
