/*
 * Gives MLS its cryptographic operations by passing calls to a crypto suite and turning that
 * suite's errors into MLS ones. On top sit the labelled constructions, which serialize a label
 * with a context or content and feed the bytes to a primitive, so that a result made for one
 * purpose does not serve another. Both sides of an operation must build identical bytes: a
 * different label or context shows as a failed open or verify, or silently as a different secret.
 */
#include "mls/cipher_suite.h"

#include "result/try.h"

namespace murmelo::e2e::mls {

namespace {

constexpr std::string_view kLabelPrefix = "MLS 1.0 ";

// Every crypto error becomes CryptoFailure, with the original code kept only as text, so callers
// cannot branch on it. The std::unexpected return type converts to an MlsResult of whatever value
// type the caller has.
std::unexpected<MlsError> from_crypto(const crypto::CryptoError& e) {
  return mls_fail(MlsErrc::CryptoFailure, std::string(crypto::to_string(e.code)));
}

// opaque label<V> = "MLS 1.0 " + label.
void write_mls_label(tls::Writer& w, std::string_view label) {
  // One length covers prefix and label together, though they are written in two pieces: for
  // "Welcome" it is 8 + 7 = 15.
  w.varint(kLabelPrefix.size() + label.size());
  w.raw(as_bytes(kLabelPrefix));
  w.raw(as_bytes(label));
}

// struct {
//   opaque label<V>;
//   opaque content<V>;   (context<V> in EncryptContext)
// } SignContent; / EncryptContext;
Bytes labelled_pair(std::string_view label, BytesView content) {
  tls::Writer w;
  write_mls_label(w, label);
  w.opaque(content);
  return w.take();
}

// For calls whose value passes through unchanged. Key pairs and HPKE ciphertexts have their own
// MLS structs and are rebuilt field by field instead.
template <class T>
MlsResult<T> lift(crypto::CryptoResult<T> r) {
  if (!r) return from_crypto(r.error());
  return std::move(*r);
}

}  // namespace

MlsResult<CipherSuite> CipherSuite::get(CipherSuiteId id) {
  auto impl = crypto::CipherSuite::by_id(static_cast<std::uint16_t>(id));
  if (!impl) return mls_fail(MlsErrc::UnsupportedCipherSuite);
  return CipherSuite(id, *impl);
}

Bytes CipherSuite::hash(BytesView data) const { return impl_.hash(data); }

Bytes CipherSuite::mac(BytesView key, BytesView data) const { return impl_.mac(key, data); }

SecretBytes CipherSuite::extract(BytesView salt, BytesView ikm) const { return impl_.kdf_extract(salt, ikm); }

// A refused length counts as a fault of the program, not as an MlsError. That is what lets
// expand_with_label, derive_secret and derive_tree_secret return plain values.
SecretBytes CipherSuite::expand(BytesView prk, BytesView info, std::size_t length) const {
  auto r = impl_.kdf_expand(prk, info, length);
  // Lengths come from this layer (Nh, Nk, Nn, or a uint16 exporter length).
  if (!r) crypto::internal_fault("HKDF-Expand refused an MLS length");
  return std::move(*r);
}

MlsResult<Bytes> CipherSuite::seal(BytesView key, BytesView nonce, BytesView aad, BytesView plaintext) const {
  return lift(impl_.aead_seal(key, nonce, aad, plaintext));
}

MlsResult<SecretBytes> CipherSuite::open(BytesView key, BytesView nonce, BytesView aad, BytesView ciphertext) const {
  return lift(impl_.aead_open(key, nonce, aad, ciphertext));
}

MlsResult<SignatureKeyPair> CipherSuite::generate_signature_key_pair() const {
  auto r = impl_.signature_generate();
  if (!r) return from_crypto(r.error());
  return SignatureKeyPair{std::move(r->private_key), std::move(r->public_key)};
}

MlsResult<SignaturePublicKey> CipherSuite::signature_public_key(BytesView private_key) const {
  return lift(impl_.signature_public_key(private_key));
}

MlsResult<Bytes> CipherSuite::sign(BytesView private_key, BytesView message) const {
  return lift(impl_.sign(private_key, message));
}

MlsResult<SignatureSigner> CipherSuite::signer(BytesView private_key) const {
  return lift(impl_.signature_signer(private_key));
}

// Answers only yes or no; the caller chooses the MlsError that fits, such as InvalidProposal for a
// leaf or InvalidSignature for a group info.
bool CipherSuite::verify(BytesView public_key, BytesView message, BytesView signature) const {
  return impl_.verify(public_key, message, signature);
}

MlsResult<HpkeKeyPair> CipherSuite::generate_hpke_key_pair() const {
  auto r = impl_.hpke_generate_key_pair();
  if (!r) return from_crypto(r.error());
  return HpkeKeyPair{std::move(r->private_key), std::move(r->public_key)};
}

// Deterministic: the same ikm gives the same pair. Receivers of an external commit count on this
// when they derive the private key again from the epoch's external_secret.
MlsResult<HpkeKeyPair> CipherSuite::derive_hpke_key_pair(BytesView ikm) const {
  auto r = impl_.hpke_derive_key_pair(ikm);
  if (!r) return from_crypto(r.error());
  return HpkeKeyPair{std::move(r->private_key), std::move(r->public_key)};
}

MlsResult<HPKEPublicKey> CipherSuite::hpke_public_key(BytesView private_key) const {
  return lift(impl_.hpke_public_key(private_key));
}

MlsResult<HPKECiphertext> CipherSuite::hpke_seal(BytesView public_key, BytesView info, BytesView aad,
                                                 BytesView plaintext) const {
  auto r = impl_.hpke_seal(public_key, info, aad, plaintext);
  if (!r) return from_crypto(r.error());
  return HPKECiphertext{std::move(r->enc), std::move(r->ciphertext)};
}

MlsResult<crypto::HpkeBaseSealer> CipherSuite::hpke_sealer(BytesView info) const {
  return lift(impl_.hpke_sealer(info));
}

MlsResult<SecretBytes> CipherSuite::hpke_open(BytesView private_key, const HPKECiphertext& ct, BytesView info,
                                              BytesView aad) const {
  // The argument order changes here: the suite takes the KEM output before the key and the
  // ciphertext last.
  return lift(impl_.hpke_open(ct.kem_output, private_key, info, aad, ct.ciphertext));
}

MlsResult<SecretBytes> CipherSuite::hpke_open(const crypto::HpkeRecipientKey& key, const HPKECiphertext& ct,
                                              BytesView info, BytesView aad) const {
  return lift(impl_.hpke_open(ct.kem_output, key, info, aad, ct.ciphertext));
}

namespace {
constexpr std::string_view kExternalInitLabel = "MLS 1.0 external init secret";
}

// No message is encrypted: the HPKE context serves only for its exporter. The sender keeps the
// exported secret and publishes the KEM output, from which external_init_open gets the same value.
MlsResult<CipherSuite::ExternalInitSecret> CipherSuite::external_init_seal(BytesView external_pub) const {
  auto ctx = impl_.hpke_setup_s(external_pub, {});
  if (!ctx) return from_crypto(ctx.error());
  auto secret = ctx->context.export_secret(as_bytes(kExternalInitLabel), hash_size());
  if (!secret) return from_crypto(secret.error());
  return ExternalInitSecret{std::move(ctx->enc), std::move(*secret)};
}

MlsResult<SecretBytes> CipherSuite::external_init_open(BytesView external_priv, BytesView kem_output) const {
  // Info, label and length must match external_init_seal. A difference would give another init
  // secret without an error, noticed only when the confirmation tag of the commit fails.
  auto ctx = impl_.hpke_setup_r(kem_output, external_priv, {});
  if (!ctx) return from_crypto(ctx.error());
  return lift(ctx->export_secret(as_bytes(kExternalInitLabel), hash_size()));
}

Bytes ref_hash(const CipherSuite& cs, std::string_view label, BytesView value) {
  // struct {
  //   opaque label<V>;
  //   opaque value<V>;
  // } RefHashInput;
  tls::Writer w;
  // write_mls_label is bypassed, so the label passed in has to contain any prefix already.
  w.opaque(as_bytes(label));
  w.opaque(value);
  return cs.hash(w.bytes());
}

SecretBytes expand_with_label(const CipherSuite& cs, BytesView secret, std::string_view label, BytesView context,
                              std::size_t length) {
  // struct {
  //   uint16 length;
  //   opaque label<V>;
  //   opaque context<V>;
  // } KDFLabel;
  tls::Writer w;
  // The length is part of the info, so asking for 16 and for 32 bytes under one label gives
  // unrelated outputs, not a prefix of each other. It must fit in a uint16.
  w.u16(static_cast<std::uint16_t>(length));
  write_mls_label(w, label);
  w.opaque(context);
  return cs.expand(secret, w.bytes(), length);
}

SecretBytes derive_secret(const CipherSuite& cs, BytesView secret, std::string_view label) {
  return expand_with_label(cs, secret, label, {}, cs.hash_size());
}

SecretBytes derive_tree_secret(const CipherSuite& cs, BytesView secret, std::string_view label,
                               std::uint32_t generation, std::size_t length) {
  // The generation is the context, as four big-endian bytes: 258 becomes 00 00 01 02. Byte order
  // matters, since every member must derive the same secret.
  const std::uint8_t be[4] = {static_cast<std::uint8_t>(generation >> 24), static_cast<std::uint8_t>(generation >> 16),
                              static_cast<std::uint8_t>(generation >> 8), static_cast<std::uint8_t>(generation)};
  return expand_with_label(cs, secret, label, be, length);
}

MlsResult<Bytes> sign_with_label(const CipherSuite& cs, BytesView private_key, std::string_view label,
                                 BytesView content) {
  return cs.sign(private_key, labelled_pair(label, content));
}

// The signer already holds a loaded key, so unlike the overload above there is no key error to
// report.
Bytes sign_with_label(const SignatureSigner& signer, std::string_view label, BytesView content) {
  return signer.sign(labelled_pair(label, content));
}

bool verify_with_label(const CipherSuite& cs, BytesView public_key, std::string_view label, BytesView content,
                       BytesView signature) {
  return cs.verify(public_key, labelled_pair(label, content), signature);
}

MlsResult<HPKECiphertext> encrypt_with_label(const CipherSuite& cs, BytesView public_key, std::string_view label,
                                             BytesView context, BytesView plaintext) {
  // A one-shot use of LabelledEncryptor; for several recipients under one label and context, keep
  // the encryptor and call seal again.
  VY_TRY(auto encryptor, LabelledEncryptor::make(cs, label, context));
  return encryptor.seal(public_key, plaintext);
}

MlsResult<LabelledEncryptor> LabelledEncryptor::make(const CipherSuite& cs, std::string_view label,
                                                     BytesView context) {
  VY_TRY(auto sealer, cs.hpke_sealer(labelled_pair(label, context)));
  return LabelledEncryptor(std::move(sealer));
}

MlsResult<HPKECiphertext> LabelledEncryptor::seal(BytesView public_key, BytesView plaintext) const {
  // The aad stays empty because label and context are already bound through the info given in
  // make.
  auto r = sealer_.seal(public_key, {}, plaintext);
  if (!r) return from_crypto(r.error());
  return HPKECiphertext{std::move(r->enc), std::move(r->ciphertext)};
}

MlsResult<SecretBytes> decrypt_with_label(const CipherSuite& cs, BytesView private_key, std::string_view label,
                                          BytesView context, const HPKECiphertext& ct) {
  // Rebuilds the info from label and context and passes the same empty aad as
  // LabelledEncryptor::seal; any mismatch makes the open fail.
  return cs.hpke_open(private_key, ct, labelled_pair(label, context), {});
}

MlsResult<SecretBytes> decrypt_with_label(const CipherSuite& cs, const crypto::HpkeRecipientKey& key,
                                          std::string_view label, BytesView context, const HPKECiphertext& ct) {
  return cs.hpke_open(key, ct, labelled_pair(label, context), {});
}

}  // namespace murmelo::e2e::mls
