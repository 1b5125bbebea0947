// HPKE base mode (RFC 9180 mode_base) with HKDF-SHA2 and AES-GCM, over the KEMs of
// crypto/kem.h. A context seals or opens messages in order and exports secrets.
#pragma once

#include <cstdint>
#include <utility>

#include "crypto/aead.h"
#include "crypto/hash.h"
#include "crypto/kem.h"

namespace murmelo::e2e::crypto {

enum class KdfId : std::uint16_t { HkdfSha256 = 0x0001, HkdfSha384 = 0x0002, HkdfSha512 = 0x0003 };
enum class AeadId : std::uint16_t { Aes128Gcm = 0x0001, Aes256Gcm = 0x0002 };

struct HpkeSuite {
  KemId kem;
  KdfId kdf;
  AeadId aead;
};

// Not thread-safe: one owner seals or opens in sequence.
class HpkeContext {
 public:
  HpkeContext(HpkeSuite suite, SecretBytes key, SecretBytes base_nonce, SecretBytes exporter_secret);

  [[nodiscard]] CryptoResult<Bytes> seal(BytesView aad, BytesView plaintext);
  [[nodiscard]] CryptoResult<SecretBytes> open(BytesView aad, BytesView ciphertext);
  [[nodiscard]] CryptoResult<SecretBytes> export_secret(BytesView exporter_context, std::size_t length) const;

  // For tests against published key schedules.
  [[nodiscard]] BytesView key() const { return key_.view(); }
  [[nodiscard]] BytesView base_nonce() const { return base_nonce_.view(); }
  [[nodiscard]] BytesView exporter_secret() const { return exporter_secret_.view(); }

 private:
  [[nodiscard]] CryptoResult<Bytes> next_nonce();

  HpkeSuite suite_;
  SecretBytes key_;
  SecretBytes base_nonce_;
  SecretBytes exporter_secret_;
  std::uint64_t seq_ = 0;
  bool exhausted_ = false;
};

struct HpkeSenderContext {
  Bytes enc;
  HpkeContext context;
};

struct HpkeCiphertext {
  Bytes enc;
  Bytes ciphertext;
};

[[nodiscard]] CryptoResult<HpkeSenderContext> hpke_setup_base_s(HpkeSuite suite, BytesView pk_r, BytesView info);
// With the KEM's encapsulation randomness given (known-answer tests).
[[nodiscard]] CryptoResult<HpkeSenderContext> hpke_setup_base_s_derand(HpkeSuite suite, BytesView pk_r,
                                                                       BytesView info, BytesView randomness);
[[nodiscard]] CryptoResult<HpkeContext> hpke_setup_base_r(HpkeSuite suite, BytesView enc, BytesView sk_r,
                                                          BytesView info);

// A recipient's private key with its public key, which the KEM then takes as
// given (see kem_decap).
struct HpkeRecipientKey {
  BytesView private_key;
  BytesView public_key;
};
[[nodiscard]] CryptoResult<HpkeContext> hpke_setup_base_r(HpkeSuite suite, BytesView enc, HpkeRecipientKey key,
                                                          BytesView info);

// Single-shot SealBase under one suite and info to any number of recipients: the
// key schedule's hashes of the info and of the empty psk_id are taken once.
// seal is const and may run on several threads at once.
class HpkeBaseSealer {
 public:
  [[nodiscard]] static CryptoResult<HpkeBaseSealer> make(HpkeSuite suite, BytesView info);
  [[nodiscard]] CryptoResult<HpkeCiphertext> seal(BytesView pk_r, BytesView aad, BytesView plaintext) const;

 private:
  HpkeBaseSealer(HpkeSuite suite, Bytes suite_id, Bytes context)
      : suite_(suite), suite_id_(std::move(suite_id)), context_(std::move(context)) {}

  HpkeSuite suite_;
  Bytes suite_id_;
  Bytes context_;  // mode || psk_id_hash || info_hash
};

// Single-shot SealBase / OpenBase.
[[nodiscard]] CryptoResult<HpkeCiphertext> hpke_seal_base(HpkeSuite suite, BytesView pk_r, BytesView info,
                                                          BytesView aad, BytesView plaintext);
[[nodiscard]] CryptoResult<SecretBytes> hpke_open_base(HpkeSuite suite, BytesView enc, BytesView sk_r,
                                                       BytesView info, BytesView aad, BytesView ciphertext);
[[nodiscard]] CryptoResult<SecretBytes> hpke_open_base(HpkeSuite suite, BytesView enc, HpkeRecipientKey key,
                                                       BytesView info, BytesView aad, BytesView ciphertext);

[[nodiscard]] HashAlg hpke_kdf_hash(KdfId kdf);
[[nodiscard]] AeadAlg hpke_aead_alg(AeadId aead);

}  // namespace murmelo::e2e::crypto
