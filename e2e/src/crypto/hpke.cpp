/*
 * Sets up HPKE base-mode contexts and uses them to seal, open and export. A KEM call yields a
 * shared secret, the key schedule mixes it with the suite id and info into a key, a base nonce and
 * an exporter secret, and HpkeContext then derives one nonce per message from its sequence number.
 * Sender and recipient must process messages in the same order, because the sequence number is not
 * transmitted. The single-shot functions take the same path for one message, with the sealer
 * caching the part that depends on suite and info alone.
 */
#include "crypto/hpke.h"

#include "crypto/hpke_labels.h"
#include "result/try.h"

namespace murmelo::e2e::crypto {

namespace {

using hpke_detail::labeled_expand;
using hpke_detail::labeled_extract;

constexpr std::uint8_t kModeBase = 0x00;

// The ids are written big-endian after the four letters, ten bytes in all. X25519 with HKDF-SHA256
// and AES-128-GCM gives "HPKE" 00 20 00 01 00 01. The result goes into every labelled derivation
// below, so keys from different suites come out unrelated.
Bytes suite_id(HpkeSuite s) {
  const auto kem = static_cast<std::uint16_t>(s.kem);
  const auto kdf = static_cast<std::uint16_t>(s.kdf);
  const auto aead = static_cast<std::uint16_t>(s.aead);
  return {'H',
          'P',
          'K',
          'E',
          static_cast<std::uint8_t>(kem >> 8),
          static_cast<std::uint8_t>(kem),
          static_cast<std::uint8_t>(kdf >> 8),
          static_cast<std::uint8_t>(kdf),
          static_cast<std::uint8_t>(aead >> 8),
          static_cast<std::uint8_t>(aead)};
}

// Has to run before a suite is used: hpke_kdf_hash, hpke_aead_alg and the KEM functions map an
// unknown id to a default instead of failing.
CryptoResult<void> check_suite(HpkeSuite s) {
  const bool kem_ok = s.kem == KemId::DhKemX25519Sha256 || s.kem == KemId::XWing;
  const bool kdf_ok = s.kdf == KdfId::HkdfSha256 || s.kdf == KdfId::HkdfSha384 || s.kdf == KdfId::HkdfSha512;
  const bool aead_ok = s.aead == AeadId::Aes128Gcm || s.aead == AeadId::Aes256Gcm;
  if (!kem_ok || !kdf_ok || !aead_ok) return crypto_fail(CryptoErrc::UnsupportedAlgorithm, "HPKE suite");
  return {};
}

// mode || psk_id_hash || info_hash: public, and the same for every seal of one info.
Bytes key_schedule_context(HashAlg h, BytesView sid, BytesView info) {
  // Base mode: empty psk and psk_id.
  const auto psk_id_hash = labeled_extract(h, sid, {}, "psk_id_hash", {});
  const auto info_hash = labeled_extract(h, sid, {}, "info_hash", info);
  Bytes context;
  // One mode byte and two hashes, so 65 bytes with SHA-256.
  context.reserve(1 + psk_id_hash.size() + info_hash.size());
  context.push_back(kModeBase);
  append(context, psk_id_hash.view());
  append(context, info_hash.view());
  return context;
}

struct ScheduleKeys {
  SecretBytes key;
  SecretBytes base_nonce;
  SecretBytes exporter;  // left empty when not asked for
};

// Here the shared secret takes the salt position, and the empty input is the psk that base mode
// does not have. The key, nonce and exporter secret differ by label alone, as they share secret
// and context.
ScheduleKeys schedule_keys(HpkeSuite s, BytesView sid, BytesView shared_secret, BytesView context,
                           bool with_exporter) {
  const HashAlg h = hpke_kdf_hash(s.kdf);
  const auto secret = labeled_extract(h, sid, shared_secret, "secret", {});
  auto key = labeled_expand(h, sid, secret.view(), "key", context, aead_key_size(hpke_aead_alg(s.aead)));
  auto nonce = labeled_expand(h, sid, secret.view(), "base_nonce", context, kAeadNonceSize);
  // labeled_expand fails just for an over-long output, and these lengths come from the suite and
  // not from the caller, so a failure is an internal fault.
  if (!key || !nonce) internal_fault("hpke key schedule");
  ScheduleKeys out{std::move(*key), std::move(*nonce), {}};
  if (with_exporter) {
    auto exporter = labeled_expand(h, sid, secret.view(), "exp", context, hash_size(h));
    if (!exporter) internal_fault("hpke key schedule");
    out.exporter = std::move(*exporter);
  }
  return out;
}

CryptoResult<HpkeContext> key_schedule(HpkeSuite s, BytesView shared_secret, BytesView info) {
  const Bytes sid = suite_id(s);
  const Bytes context = key_schedule_context(hpke_kdf_hash(s.kdf), sid, info);
  auto keys = schedule_keys(s, sid, shared_secret, context, true);
  return HpkeContext(s, std::move(keys.key), std::move(keys.base_nonce), std::move(keys.exporter));
}

// Takes the encapsulation as a result, error included, so the random and the derandomised setup
// can pass their KEM call straight in.
CryptoResult<HpkeSenderContext> sender_from(HpkeSuite suite, CryptoResult<KemEncapsulation> encap, BytesView info) {
  if (!encap) return std::unexpected(encap.error());
  VY_TRY(auto ctx, key_schedule(suite, encap->shared_secret.view(), info));
  return HpkeSenderContext{std::move(encap->enc), std::move(ctx)};
}

}  // namespace

HashAlg hpke_kdf_hash(KdfId kdf) {
  switch (kdf) {
    case KdfId::HkdfSha256: return HashAlg::Sha256;
    case KdfId::HkdfSha384: return HashAlg::Sha384;
    case KdfId::HkdfSha512: return HashAlg::Sha512;
  }
  // Reached for a value outside the enum; the setup functions have refused such suites through
  // check_suite.
  return HashAlg::Sha256;
}

AeadAlg hpke_aead_alg(AeadId aead) { return aead == AeadId::Aes256Gcm ? AeadAlg::Aes256Gcm : AeadAlg::Aes128Gcm; }

HpkeContext::HpkeContext(HpkeSuite suite, SecretBytes key, SecretBytes base_nonce, SecretBytes exporter_secret)
    : suite_(suite), key_(std::move(key)), base_nonce_(std::move(base_nonce)),
      exporter_secret_(std::move(exporter_secret)) {}

// XORs the sequence number, big-endian, into the last eight bytes of the base nonce. For seq_
// 0x0102 the last byte changes by 0x02 and the one before it by 0x01. It does not advance seq_;
// seal and open do that once the AEAD call has succeeded.
CryptoResult<Bytes> HpkeContext::next_nonce() {
  if (exhausted_) return crypto_fail(CryptoErrc::SequenceOverflow);
  Bytes nonce(base_nonce_.view().begin(), base_nonce_.view().end());
  for (std::size_t i = 0; i < 8; ++i) {
    nonce[nonce.size() - 1 - i] ^= static_cast<std::uint8_t>(seq_ >> (8 * i));
  }
  return nonce;
}

CryptoResult<Bytes> HpkeContext::seal(BytesView aad, BytesView plaintext) {
  VY_TRY(auto nonce, next_nonce());
  auto ct = aead_seal(hpke_aead_alg(suite_.aead), key_.view(), nonce, aad, plaintext);
  if (!ct) return ct;
  // After message number 2^64 - 1 the counter wraps to 0. The flag then blocks further use, since
  // going on would repeat the first nonce under the same key.
  if (++seq_ == 0) exhausted_ = true;
  return ct;
}

CryptoResult<SecretBytes> HpkeContext::open(BytesView aad, BytesView ciphertext) {
  VY_TRY(auto nonce, next_nonce());
  auto pt = aead_open(hpke_aead_alg(suite_.aead), key_.view(), nonce, aad, ciphertext);
  // A failed open leaves seq_ alone, so a forged or damaged message does not put the recipient out
  // of step: the genuine one can still be opened with the same nonce.
  if (!pt) return pt;
  if (++seq_ == 0) exhausted_ = true;
  return pt;
}

// Doesn't touch the sequence number, so it can be called at any point, and the same context and
// length give the same secret. The limit is that of hkdf_expand, 255 hash lengths.
CryptoResult<SecretBytes> HpkeContext::export_secret(BytesView exporter_context, std::size_t length) const {
  return labeled_expand(hpke_kdf_hash(suite_.kdf), suite_id(suite_), exporter_secret_.view(), "sec",
                        exporter_context, length);
}

CryptoResult<HpkeSenderContext> hpke_setup_base_s(HpkeSuite suite, BytesView pk_r, BytesView info) {
  VY_TRY_VOID(check_suite(suite));
  return sender_from(suite, kem_encap(suite.kem, pk_r), info);
}

CryptoResult<HpkeSenderContext> hpke_setup_base_s_derand(HpkeSuite suite, BytesView pk_r, BytesView info,
                                                         BytesView randomness) {
  VY_TRY_VOID(check_suite(suite));
  return sender_from(suite, kem_encap_derand(suite.kem, pk_r, randomness), info);
}

// With the private key alone, the KEM has to work out the recipient's public key as well; the
// overload taking HpkeRecipientKey spares that step.
CryptoResult<HpkeContext> hpke_setup_base_r(HpkeSuite suite, BytesView enc, BytesView sk_r, BytesView info) {
  VY_TRY_VOID(check_suite(suite));
  VY_TRY(auto ss, kem_decap(suite.kem, enc, sk_r));
  return key_schedule(suite, ss.view(), info);
}

CryptoResult<HpkeContext> hpke_setup_base_r(HpkeSuite suite, BytesView enc, HpkeRecipientKey key, BytesView info) {
  VY_TRY_VOID(check_suite(suite));
  VY_TRY(auto ss, kem_decap(suite.kem, enc, key.private_key, key.public_key));
  return key_schedule(suite, ss.view(), info);
}

// The cached context depends on suite and info and holds nothing about a recipient, which is what
// lets one sealer serve many.
CryptoResult<HpkeBaseSealer> HpkeBaseSealer::make(HpkeSuite suite, BytesView info) {
  VY_TRY_VOID(check_suite(suite));
  Bytes sid = suite_id(suite);
  Bytes context = key_schedule_context(hpke_kdf_hash(suite.kdf), sid, info);
  return HpkeBaseSealer(suite, std::move(sid), std::move(context));
}

CryptoResult<HpkeCiphertext> HpkeBaseSealer::seal(BytesView pk_r, BytesView aad, BytesView plaintext) const {
  // Each call encapsulates afresh, so each message gets its own key and nonce. That is why no
  // sequence number is kept and seal can stay const.
  VY_TRY(auto encap, kem_encap(suite_.kem, pk_r));
  // The first message's nonce is the base nonce itself; a single shot needs no exporter.
  auto keys = schedule_keys(suite_, suite_id_, encap.shared_secret.view(), context_, false);
  VY_TRY(auto ct, aead_seal(hpke_aead_alg(suite_.aead), keys.key.view(), keys.base_nonce.view(), aad, plaintext));
  return HpkeCiphertext{std::move(encap.enc), std::move(ct)};
}

// Builds a sealer for one use; to send the same info to several recipients, keep the
// HpkeBaseSealer instead.
CryptoResult<HpkeCiphertext> hpke_seal_base(HpkeSuite suite, BytesView pk_r, BytesView info, BytesView aad,
                                            BytesView plaintext) {
  VY_TRY(auto sealer, HpkeBaseSealer::make(suite, info));
  return sealer.seal(pk_r, aad, plaintext);
}

CryptoResult<SecretBytes> hpke_open_base(HpkeSuite suite, BytesView enc, BytesView sk_r, BytesView info,
                                         BytesView aad, BytesView ciphertext) {
  VY_TRY(auto ctx, hpke_setup_base_r(suite, enc, sk_r, info));
  // A new context starts at sequence 0, which matches the base nonce used by HpkeBaseSealer::seal.
  return ctx.open(aad, ciphertext);
}

CryptoResult<SecretBytes> hpke_open_base(HpkeSuite suite, BytesView enc, HpkeRecipientKey key, BytesView info,
                                         BytesView aad, BytesView ciphertext) {
  VY_TRY(auto ctx, hpke_setup_base_r(suite, enc, key, info));
  return ctx.open(aad, ciphertext);
}

}  // namespace murmelo::e2e::crypto
