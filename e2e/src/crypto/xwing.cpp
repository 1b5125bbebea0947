/*
 * Grows an ML-KEM-768 key pair and an X25519 private key from one 32-byte seed, and hashes the two
 * shared secrets into one. Every function that takes a seed expands it again, so the expanded
 * private keys last only for the call. Encapsulation and both decapsulations must give combine the
 * same four values in the same order: a difference raises no error, it leaves the two sides with
 * different secrets.
 */
#include "crypto/xwing.h"

#include "crypto/hash.h"
#include "crypto/mlkem.h"
#include "crypto/x25519.h"
#include "result/try.h"

namespace murmelo::e2e::crypto {

namespace {

// XWingLabel: the six bytes \./ /^\ .
constexpr std::uint8_t kLabel[] = {0x5c, 0x2e, 0x2f, 0x2f, 0x5e, 0x5c};

struct Expanded {
  MlKemKeyPair mlkem;
  SecretBytes x25519_private;
};

// expanded = SHAKE256(sk, 96): ML-KEM's d and z, then the X25519 private key
// (whose public key each caller gets with its own use of it).
CryptoResult<Expanded> expand(BytesView seed) {
  // The entry points leave the seed's length to this check.
  if (seed.size() != kXWingPrivateKeySize) return crypto_fail(CryptoErrc::InvalidLength, "X-Wing private key size");
  SecretBytes expanded(96);
  const BytesView parts[] = {seed};
  shake256_into(parts, expanded.span());
  VY_TRY(auto mlkem, mlkem768_keygen_derand(expanded.view(0, 32), expanded.view(32, 32)));
  // Bytes 0..31 and 32..63 went to ML-KEM; 64..95 become the X25519 key. Moving a boundary would
  // give the same seed another public key.
  return Expanded{std::move(mlkem), SecretBytes::copy_of(expanded.view(64, 32))};
}

SecretBytes combine(BytesView ss_m, BytesView ss_x, BytesView ct_x, BytesView pk_x) {
  SecretBytes ss(kXWingSharedSecretSize);
  // Hashed without length prefixes, which stays unambiguous because the sizes are fixed: 4 * 32 +
  // 6 = 134 bytes.
  const BytesView parts[] = {ss_m, ss_x, ct_x, pk_x, kLabel};
  hash_into(HashAlg::Sha3_256, parts, ss.span());
  return ss;
}

}  // namespace

CryptoResult<Bytes> xwing_public_key(BytesView seed) {
  VY_TRY(auto ex, expand(seed));
  VY_TRY(auto pk_x, x25519_public_key(ex.x25519_private.view()));
  Bytes pk = std::move(ex.mlkem.encapsulation_key);
  append(pk, pk_x);
  return pk;
}

CryptoResult<KemKeyPair> xwing_derive_key_pair(BytesView ikm) {
  SecretBytes seed(kXWingPrivateKeySize);
  const BytesView parts[] = {ikm};
  shake256_into(parts, seed.span());
  VY_TRY(auto pk, xwing_public_key(seed.view()));
  return KemKeyPair{std::move(seed), std::move(pk)};
}

CryptoResult<KemEncapsulation> xwing_encapsulate_derand(BytesView public_key, BytesView eseed) {
  if (public_key.size() != kXWingPublicKeySize) return crypto_fail(CryptoErrc::InvalidLength, "X-Wing public key size");
  if (eseed.size() != kXWingEncapSeedSize) return crypto_fail(CryptoErrc::InvalidLength, "X-Wing randomness size");
  const BytesView pk_m = public_key.first(kMlKem768EncapsulationKeySize);
  const BytesView pk_x = public_key.subspan(kMlKem768EncapsulationKeySize);
  // The first half of eseed drives ML-KEM, the second is the ephemeral private key. The result
  // depends on nothing else but public_key, so eseed must be fresh for each encapsulation.
  const BytesView ek_x = eseed.subspan(32, 32);
  // ct_X is the ephemeral X25519 key's public half.
  VY_TRY(auto x, x25519_exchange(ek_x, pk_x));
  VY_TRY(auto m, mlkem768_encaps_derand(pk_m, eseed.first(32)));
  SecretBytes ss = combine(m.shared_secret.view(), x.shared_secret.view(), x.public_key, pk_x);
  Bytes ct = std::move(m.enc);
  // 1088 bytes of ML-KEM ciphertext and 32 of X25519 make the 1120 that decapsulation checks for.
  append(ct, x.public_key);
  return KemEncapsulation{std::move(ss), std::move(ct)};
}

CryptoResult<SecretBytes> xwing_decapsulate(BytesView ciphertext, BytesView seed) {
  if (ciphertext.size() != kXWingCiphertextSize) {
    return crypto_fail(CryptoErrc::InvalidLength, "X-Wing ciphertext size");
  }
  VY_TRY(auto ex, expand(seed));
  const BytesView ct_m = ciphertext.first(kMlKem768CiphertextSize);
  const BytesView ct_x = ciphertext.subspan(kMlKem768CiphertextSize);
  VY_TRY(auto ss_m, mlkem768_decaps(ex.mlkem.decapsulation_key.view(), ct_m));
  // Our own public key comes out of the same call; it stands where the sender hashed pk_x.
  VY_TRY(auto x, x25519_exchange(ex.x25519_private.view(), ct_x));
  return combine(ss_m.view(), x.shared_secret.view(), ct_x, x.public_key);
}

CryptoResult<SecretBytes> xwing_decapsulate(BytesView ciphertext, BytesView seed, BytesView public_key) {
  if (ciphertext.size() != kXWingCiphertextSize) {
    return crypto_fail(CryptoErrc::InvalidLength, "X-Wing ciphertext size");
  }
  if (public_key.size() != kXWingPublicKeySize) return crypto_fail(CryptoErrc::InvalidLength, "X-Wing public key size");
  VY_TRY(auto ex, expand(seed));
  const BytesView ct_m = ciphertext.first(kMlKem768CiphertextSize);
  const BytesView ct_x = ciphertext.subspan(kMlKem768CiphertextSize);
  VY_TRY(auto ss_m, mlkem768_decaps(ex.mlkem.decapsulation_key.view(), ct_m));
  VY_TRY(auto ss_x, x25519(ex.x25519_private.view(), ct_x));
  // Only the size of public_key was checked: it must belong to seed, or the secret differs from
  // the sender's.
  return combine(ss_m.view(), ss_x.view(), ct_x, public_key.subspan(kMlKem768EncapsulationKeySize));
}

}  // namespace murmelo::e2e::crypto
