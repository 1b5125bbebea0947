/*
 * Gives X25519-based DHKEM and X-Wing one interface, chosen by KemId. X-Wing calls are handed on
 * to its own functions, while DHKEM is put together here from an X25519 exchange and labelled
 * HKDF-SHA256. Encapsulation draws randomness and passes it to the derandomised form, so both run
 * the same code. Both sides of DHKEM end in dhkem_shared_secret and must feed it identical bytes
 * to agree. An id other than XWing is treated as DHKEM, so callers have to check the id first.
 */
#include "crypto/kem.h"

#include "crypto/hpke_labels.h"
#include "crypto/random.h"
#include "crypto/x25519.h"
#include "crypto/xwing.h"
#include "result/try.h"

namespace murmelo::e2e::crypto {

namespace {

using hpke_detail::labeled_expand;
using hpke_detail::labeled_extract;

// suite_id = "KEM" || I2OSP(kem_id, 2)
constexpr std::uint8_t kDhKemSuiteId[] = {'K', 'E', 'M', 0x00, 0x20};

// DeriveKeyPair's private key; its public key comes with its first use.
CryptoResult<SecretBytes> dhkem_derive_private(BytesView ikm) {
  // The labels "dkp_prk" and "sk" keep this derivation apart from the shared-secret one, which
  // uses the same suite id.
  auto prk = labeled_extract(HashAlg::Sha256, kDhKemSuiteId, {}, "dkp_prk", ikm);
  return labeled_expand(HashAlg::Sha256, kDhKemSuiteId, prk.view(), "sk", {}, kX25519KeySize);
}

CryptoResult<KemKeyPair> dhkem_derive(BytesView ikm) {
  VY_TRY(auto sk, dhkem_derive_private(ikm));
  VY_TRY(auto pk, x25519_public_key(sk.view()));
  return KemKeyPair{std::move(sk), std::move(pk)};
}

// ExtractAndExpand(dh, kem_context)
CryptoResult<SecretBytes> dhkem_shared_secret(BytesView dh, BytesView enc, BytesView pk_r) {
  // Hashing enc and the recipient's public key along with the exchange result ties the secret to
  // this one encapsulation. The order, enc first, has to be the same on both sides.
  Bytes kem_context(enc.begin(), enc.end());
  append(kem_context, pk_r);
  auto prk = labeled_extract(HashAlg::Sha256, kDhKemSuiteId, {}, "eae_prk", dh);
  return labeled_expand(HashAlg::Sha256, kDhKemSuiteId, prk.view(), "shared_secret", kem_context, 32);
}

// The ephemeral key's public half (enc) comes out of the exchange itself.
CryptoResult<KemEncapsulation> dhkem_encap_with(BytesView ephemeral_private, BytesView pk_r) {
  VY_TRY(auto ex, x25519_exchange(ephemeral_private, pk_r));
  VY_TRY(auto ss, dhkem_shared_secret(ex.shared_secret.view(), ex.public_key, pk_r));
  return KemEncapsulation{std::move(ss), std::move(ex.public_key)};
}

}  // namespace

KemSizes kem_sizes(KemId kem) {
  if (kem == KemId::XWing) {
    return {kXWingSharedSecretSize, kXWingCiphertextSize, kXWingPublicKeySize, kXWingPrivateKeySize,
            kXWingEncapSeedSize};
  }
  // For DHKEM each of the five values is 32 bytes: the X25519 keys, the shared secret, and the
  // input from which the ephemeral key is derived.
  return {32, 32, 32, 32, 32};
}

CryptoResult<KemKeyPair> kem_generate_key_pair(KemId kem) {
  VY_TRY(auto ikm, random_secret(kem_sizes(kem).private_key));
  // X-Wing's private key is its seed, so the random bytes become the key as they are and just the
  // public key is computed.
  if (kem == KemId::XWing) {
    VY_TRY(auto pk, xwing_public_key(ikm.view()));
    return KemKeyPair{std::move(ikm), std::move(pk)};
  }
  VY_TRY(auto pair, x25519_generate());
  return KemKeyPair{std::move(pair.private_key), std::move(pair.public_key)};
}

CryptoResult<KemKeyPair> kem_derive_key_pair(KemId kem, BytesView ikm) {
  if (kem == KemId::XWing) return xwing_derive_key_pair(ikm);
  return dhkem_derive(ikm);
}

CryptoResult<Bytes> kem_public_key(KemId kem, BytesView private_key) {
  if (kem == KemId::XWing) return xwing_public_key(private_key);
  return x25519_public_key(private_key);
}

CryptoResult<KemEncapsulation> kem_encap(KemId kem, BytesView public_key) {
  VY_TRY(auto randomness, random_secret(kem_sizes(kem).encap_randomness));
  return kem_encap_derand(kem, public_key, randomness.view());
}

CryptoResult<KemEncapsulation> kem_encap_derand(KemId kem, BytesView public_key, BytesView randomness) {
  // Checked here because HKDF would accept input of any length and quietly derive a key from too
  // few bytes.
  if (randomness.size() != kem_sizes(kem).encap_randomness) {
    return crypto_fail(CryptoErrc::InvalidLength, "KEM encapsulation randomness size");
  }
  if (kem == KemId::XWing) return xwing_encapsulate_derand(public_key, randomness);
  // DHKEM draws its ephemeral key pair with DeriveKeyPair(ikmE).
  VY_TRY(auto ephemeral, dhkem_derive_private(randomness));
  return dhkem_encap_with(ephemeral.view(), public_key);
}

CryptoResult<SecretBytes> kem_decap(KemId kem, BytesView enc, BytesView private_key) {
  if (kem == KemId::XWing) return xwing_decapsulate(enc, private_key);
  if (enc.size() != kX25519KeySize) return crypto_fail(CryptoErrc::InvalidLength, "DHKEM enc size");
  // The exchange also returns the public half of private_key, which the KEM context needs. In
  // encapsulation the same field is the ephemeral key, here it is the recipient's own.
  VY_TRY(auto ex, x25519_exchange(private_key, enc));
  return dhkem_shared_secret(ex.shared_secret.view(), enc, ex.public_key);
}

CryptoResult<SecretBytes> kem_decap(KemId kem, BytesView enc, BytesView private_key, BytesView public_key) {
  if (kem == KemId::XWing) return xwing_decapsulate(enc, private_key, public_key);
  if (enc.size() != kX25519KeySize) return crypto_fail(CryptoErrc::InvalidLength, "DHKEM enc size");
  // In the DHKEM path the public key is merely hashed into the context, so without this check a
  // wrong length would give a different secret and no error.
  if (public_key.size() != kX25519KeySize) return crypto_fail(CryptoErrc::InvalidLength, "DHKEM public key size");
  // Needs the plain X25519 result alone, since the public key is supplied.
  VY_TRY(auto dh, x25519(private_key, enc));
  return dhkem_shared_secret(dh.view(), enc, public_key);
}

}  // namespace murmelo::e2e::crypto
