// The cryptographic objects of MLS (RFC 9420 section 5): the primitives a cipher
// suite names, and the labelled constructions built on them (RefHash,
// ExpandWithLabel, DeriveSecret, DeriveTreeSecret, SignWithLabel,
// VerifyWithLabel, EncryptWithLabel, DecryptWithLabel).
//
// The primitives come from crypto::CipherSuite; this layer adds MLS's error
// values and labels. Copy freely: it is a small value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "crypto/secret.h"
#include "crypto/suite.h"
#include "mls/common.h"
#include "mls/error.h"

namespace murmelo::e2e::mls {

using crypto::SecretBytes;

namespace tls {
// A secret on the wire (joiner secret, path secret) as opaque<V>, read straight
// into a buffer that zeroes itself.
template <>
struct Codec<SecretBytes> {
  static void write(Writer& w, const SecretBytes& v) { w.opaque(v.view()); }
  static void read(Reader& r, SecretBytes& v) {
    const auto n = r.varint();
    v = SecretBytes::copy_of(r.raw(n));
  }
};

// The encoding of a value that holds secrets, written through a wiping writer into a
// buffer that zeroes itself: no copy of the secrets is left in freed memory.
template <class T>
[[nodiscard]] SecretBytes encode_secret(const T& v) {
  Writer w{Writer::Wiping{}};
  write(w, v);
  return SecretBytes::copy_of(w.bytes());
}
}  // namespace tls

struct HpkeKeyPair {
  SecretBytes private_key;
  HPKEPublicKey public_key;
};

struct SignatureKeyPair {
  SecretBytes private_key;
  SignaturePublicKey public_key;
};

// A signature private key made ready once, for a key that signs often (every
// message a member sends, a batch of key packages). Move-only.
using SignatureSigner = crypto::Ed25519Signer;

class CipherSuite {
 public:
  // UnsupportedCipherSuite for any suite but 0x0001 and 0x0010.
  static MlsResult<CipherSuite> get(CipherSuiteId id);

  [[nodiscard]] CipherSuiteId id() const { return id_; }
  // KDF.Nh, AEAD.Nk, AEAD.Nn
  [[nodiscard]] std::size_t hash_size() const { return 32; }
  [[nodiscard]] std::size_t key_size() const { return 16; }
  [[nodiscard]] std::size_t nonce_size() const { return 12; }

  [[nodiscard]] Bytes hash(BytesView data) const;
  [[nodiscard]] Bytes mac(BytesView key, BytesView data) const;
  // KDF.Extract(salt, ikm)
  [[nodiscard]] SecretBytes extract(BytesView salt, BytesView ikm) const;
  // KDF.Expand(prk, info, length); MLS never asks for more than HKDF gives.
  [[nodiscard]] SecretBytes expand(BytesView prk, BytesView info, std::size_t length) const;

  [[nodiscard]] MlsResult<Bytes> seal(BytesView key, BytesView nonce, BytesView aad, BytesView plaintext) const;
  // CryptoFailure when the ciphertext does not authenticate.
  [[nodiscard]] MlsResult<SecretBytes> open(BytesView key, BytesView nonce, BytesView aad,
                                            BytesView ciphertext) const;

  [[nodiscard]] MlsResult<SignatureKeyPair> generate_signature_key_pair() const;
  [[nodiscard]] MlsResult<SignaturePublicKey> signature_public_key(BytesView private_key) const;
  [[nodiscard]] MlsResult<Bytes> sign(BytesView private_key, BytesView message) const;
  [[nodiscard]] MlsResult<SignatureSigner> signer(BytesView private_key) const;
  [[nodiscard]] bool verify(BytesView public_key, BytesView message, BytesView signature) const;

  [[nodiscard]] MlsResult<HpkeKeyPair> generate_hpke_key_pair() const;
  // KEM.DeriveKeyPair(ikm)
  [[nodiscard]] MlsResult<HpkeKeyPair> derive_hpke_key_pair(BytesView ikm) const;
  [[nodiscard]] MlsResult<HPKEPublicKey> hpke_public_key(BytesView private_key) const;
  // HPKE base mode SealBase / OpenBase.
  [[nodiscard]] MlsResult<HPKECiphertext> hpke_seal(BytesView public_key, BytesView info, BytesView aad,
                                                    BytesView plaintext) const;
  [[nodiscard]] MlsResult<SecretBytes> hpke_open(BytesView private_key, const HPKECiphertext& ct, BytesView info,
                                                 BytesView aad) const;
  // With the key pair's public key at hand (crypto::kem_decap).
  [[nodiscard]] MlsResult<SecretBytes> hpke_open(const crypto::HpkeRecipientKey& key, const HPKECiphertext& ct,
                                                 BytesView info, BytesView aad) const;
  // SealBase for many recipients of one info.
  [[nodiscard]] MlsResult<crypto::HpkeBaseSealer> hpke_sealer(BytesView info) const;

  // External init (section 8.3): kem_output, context = SetupBaseS(external_pub, "");
  // init_secret = context.export("MLS 1.0 external init secret", KDF.Nh).
  struct ExternalInitSecret {
    Bytes kem_output;
    SecretBytes init_secret;
  };
  [[nodiscard]] MlsResult<ExternalInitSecret> external_init_seal(BytesView external_pub) const;
  // The receiving side, with the private key derived from external_secret.
  [[nodiscard]] MlsResult<SecretBytes> external_init_open(BytesView external_priv, BytesView kem_output) const;

 private:
  CipherSuite(CipherSuiteId id, crypto::CipherSuite impl) : id_(id), impl_(impl) {}
  CipherSuiteId id_;
  crypto::CipherSuite impl_;
};

// RefHash(label, value) = Hash(RefHashInput); the label is used as given.
[[nodiscard]] Bytes ref_hash(const CipherSuite& cs, std::string_view label, BytesView value);

// ExpandWithLabel(secret, label, context, length) with "MLS 1.0 " + label.
[[nodiscard]] SecretBytes expand_with_label(const CipherSuite& cs, BytesView secret, std::string_view label,
                                            BytesView context, std::size_t length);

// DeriveSecret(secret, label) = ExpandWithLabel(secret, label, "", KDF.Nh)
[[nodiscard]] SecretBytes derive_secret(const CipherSuite& cs, BytesView secret, std::string_view label);

// DeriveTreeSecret(secret, label, generation, length)
[[nodiscard]] SecretBytes derive_tree_secret(const CipherSuite& cs, BytesView secret, std::string_view label,
                                             std::uint32_t generation, std::size_t length);

// SignWithLabel / VerifyWithLabel over SignContent {"MLS 1.0 " + label, content}.
[[nodiscard]] MlsResult<Bytes> sign_with_label(const CipherSuite& cs, BytesView private_key, std::string_view label,
                                               BytesView content);
[[nodiscard]] Bytes sign_with_label(const SignatureSigner& signer, std::string_view label, BytesView content);
[[nodiscard]] bool verify_with_label(const CipherSuite& cs, BytesView public_key, std::string_view label,
                                     BytesView content, BytesView signature);

// EncryptWithLabel / DecryptWithLabel: HPKE base mode with info =
// EncryptContext {"MLS 1.0 " + label, context} and empty aad.
[[nodiscard]] MlsResult<HPKECiphertext> encrypt_with_label(const CipherSuite& cs, BytesView public_key,
                                                           std::string_view label, BytesView context,
                                                           BytesView plaintext);
// EncryptWithLabel to many recipients under one label and context (a commit's path
// secrets, a Welcome's new members): the info's share of the key schedule is
// taken once. seal is const and may run on several threads at once.
class LabelledEncryptor {
 public:
  [[nodiscard]] static MlsResult<LabelledEncryptor> make(const CipherSuite& cs, std::string_view label,
                                                         BytesView context);
  [[nodiscard]] MlsResult<HPKECiphertext> seal(BytesView public_key, BytesView plaintext) const;

 private:
  explicit LabelledEncryptor(crypto::HpkeBaseSealer sealer) : sealer_(std::move(sealer)) {}
  crypto::HpkeBaseSealer sealer_;
};

[[nodiscard]] MlsResult<SecretBytes> decrypt_with_label(const CipherSuite& cs, BytesView private_key,
                                                        std::string_view label, BytesView context,
                                                        const HPKECiphertext& ct);
// The same by a recipient that holds the key pair's public key (a tree node's,
// a key package's init key): it is not computed again from the private key.
[[nodiscard]] MlsResult<SecretBytes> decrypt_with_label(const CipherSuite& cs, const crypto::HpkeRecipientKey& key,
                                                        std::string_view label, BytesView context,
                                                        const HPKECiphertext& ct);

}  // namespace murmelo::e2e::mls
