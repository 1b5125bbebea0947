// The primitives of an MLS cipher suite, chosen by its 16-bit number:
//   0x0001 MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519
//   0x0010 MLS_128_MLKEM768X25519_AES128GCM_SHA256_Ed25519 (X-Wing as the KEM)
// Both use SHA-256, HKDF-SHA256, AES-128-GCM and Ed25519. A CipherSuite is a
// small value; copy it freely.
#pragma once

#include <cstdint>

#include "crypto/aead.h"
#include "crypto/ed25519.h"
#include "crypto/hash.h"
#include "crypto/hkdf.h"
#include "crypto/hpke.h"

namespace murmelo::e2e::crypto {

// The numbers accepted by both by_id and supported; a new suite has to be added to each, or the
// two disagree.
inline constexpr std::uint16_t kSuiteX25519 = 0x0001;
inline constexpr std::uint16_t kSuiteXWing = 0x0010;
// TLS SignatureScheme ed25519.
inline constexpr std::uint16_t kSignatureSchemeEd25519 = 0x0807;

// Move-only, because its SecretBytes member is.
struct SignatureKeyPair {
  SecretBytes private_key;
  Bytes public_key;
};

// Forwards each operation to the free functions with the suite's algorithms filled in. Only id_
// and hpke_ are stored, and just the KEM differs between suites; hash, AEAD and signature scheme
// are constants here. Instances start from by_id, so id_ and hpke_ agree.
class CipherSuite {
 public:
  // UnsupportedAlgorithm for any other number.
  [[nodiscard]] static CryptoResult<CipherSuite> by_id(std::uint16_t id);
  [[nodiscard]] static bool supported(std::uint16_t id) { return id == kSuiteX25519 || id == kSuiteXWing; }

  [[nodiscard]] std::uint16_t id() const { return id_; }
  // Fixed, not read from hpke_; it matches the HkdfSha256 that by_id puts there. A suite with
  // another hash would need this to depend on the id.
  [[nodiscard]] HashAlg hash_alg() const { return HashAlg::Sha256; }
  [[nodiscard]] AeadAlg aead_alg() const { return AeadAlg::Aes128Gcm; }
  [[nodiscard]] HpkeSuite hpke() const { return hpke_; }
  [[nodiscard]] std::uint16_t signature_scheme() const { return kSignatureSchemeEd25519; }

  // Nh, Nk, Nn and the KEM's sizes.
  [[nodiscard]] std::size_t hash_size() const { return crypto::hash_size(hash_alg()); }
  // The crypto:: prefix is needed: inside the class the plain name finds this member, which takes
  // no argument.
  [[nodiscard]] std::size_t aead_key_size() const { return crypto::aead_key_size(aead_alg()); }
  [[nodiscard]] std::size_t aead_nonce_size() const { return kAeadNonceSize; }
  // Follows the KEM, so callers should size buffers from here: an X-Wing public key is 1184 + 32 =
  // 1216 bytes, an X25519 one 32.
  [[nodiscard]] KemSizes kem_sizes() const { return crypto::kem_sizes(hpke_.kem); }

  [[nodiscard]] Bytes hash(BytesView data) const { return crypto::hash(hash_alg(), data); }
  [[nodiscard]] Bytes mac(BytesView key, BytesView data) const { return hmac(hash_alg(), key, data); }
  // Salt comes first, then the key material; both are BytesView, so swapped arguments would still
  // compile.
  [[nodiscard]] SecretBytes kdf_extract(BytesView salt, BytesView ikm) const {
    return hkdf_extract(hash_alg(), salt, ikm);
  }
  // HKDF-Expand with SHA-256 is defined for at most 255 * 32 = 8160 bytes, so length has to stay
  // within that.
  [[nodiscard]] CryptoResult<SecretBytes> kdf_expand(BytesView prk, BytesView info, std::size_t length) const {
    return hkdf_expand(hash_alg(), prk, info, length);
  }

  // With AES-GCM a nonce must not be used twice under one key; keeping it unique is up to the
  // caller.
  [[nodiscard]] CryptoResult<Bytes> aead_seal(BytesView key, BytesView nonce, BytesView aad, BytesView pt) const {
    return crypto::aead_seal(aead_alg(), key, nonce, aad, pt);
  }
  // The plaintext comes back as SecretBytes, so it is wiped on release. The aad must equal the one
  // given to aead_seal.
  [[nodiscard]] CryptoResult<SecretBytes> aead_open(BytesView key, BytesView nonce, BytesView aad,
                                                    BytesView ct) const {
    return crypto::aead_open(aead_alg(), key, nonce, aad, ct);
  }

  // HPKE key pairs: private keys are 32 bytes for both suites.
  [[nodiscard]] CryptoResult<KemKeyPair> hpke_generate_key_pair() const { return kem_generate_key_pair(hpke_.kem); }
  // Deterministic: the same ikm gives the same pair, so ikm needs the same protection as the
  // private key.
  [[nodiscard]] CryptoResult<KemKeyPair> hpke_derive_key_pair(BytesView ikm) const {
    return kem_derive_key_pair(hpke_.kem, ikm);
  }
  [[nodiscard]] CryptoResult<Bytes> hpke_public_key(BytesView private_key) const {
    return kem_public_key(hpke_.kem, private_key);
  }
  [[nodiscard]] CryptoResult<HpkeCiphertext> hpke_seal(BytesView pk_r, BytesView info, BytesView aad,
                                                       BytesView pt) const {
    return hpke_seal_base(hpke_, pk_r, info, aad, pt);
  }
  [[nodiscard]] CryptoResult<HpkeBaseSealer> hpke_sealer(BytesView info) const {
    return HpkeBaseSealer::make(hpke_, info);
  }
  // Opening succeeds only with the info and aad used for sealing; enc is the sender's KEM output.
  [[nodiscard]] CryptoResult<SecretBytes> hpke_open(BytesView enc, BytesView sk_r, BytesView info, BytesView aad,
                                                    BytesView ct) const {
    return hpke_open_base(hpke_, enc, sk_r, info, aad, ct);
  }
  [[nodiscard]] CryptoResult<SecretBytes> hpke_open(BytesView enc, HpkeRecipientKey key, BytesView info,
                                                    BytesView aad, BytesView ct) const {
    return hpke_open_base(hpke_, enc, key, info, aad, ct);
  }
  // The sender's half of a context; hpke_setup_r makes the matching one from enc, and only with
  // the same info.
  [[nodiscard]] CryptoResult<HpkeSenderContext> hpke_setup_s(BytesView pk_r, BytesView info) const {
    return hpke_setup_base_s(hpke_, pk_r, info);
  }
  [[nodiscard]] CryptoResult<HpkeContext> hpke_setup_r(BytesView enc, BytesView sk_r, BytesView info) const {
    return hpke_setup_base_r(hpke_, enc, sk_r, info);
  }

  // Ed25519 for both suites; private keys are 32-byte seeds.
  [[nodiscard]] CryptoResult<SignatureKeyPair> signature_generate() const;
  [[nodiscard]] CryptoResult<Bytes> signature_public_key(BytesView private_key) const {
    return ed25519_public_key(private_key);
  }
  [[nodiscard]] CryptoResult<Bytes> sign(BytesView private_key, BytesView message) const {
    return ed25519_sign(private_key, message);
  }
  // A private key made ready for many signatures.
  [[nodiscard]] CryptoResult<Ed25519Signer> signature_signer(BytesView private_key) const {
    return Ed25519Signer::from_seed(private_key);
  }
  // A plain bool, so a malformed key or signature can't be told apart from a mismatch.
  [[nodiscard]] bool verify(BytesView public_key, BytesView message, BytesView signature) const {
    return ed25519_verify(public_key, message, signature);
  }

 private:
  // Doesn't check that id and hpke belong together; by_id pairs them.
  CipherSuite(std::uint16_t id, HpkeSuite hpke) : id_(id), hpke_(hpke) {}
  std::uint16_t id_;
  HpkeSuite hpke_;
};

}  // namespace murmelo::e2e::crypto
