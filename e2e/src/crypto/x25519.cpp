#include "crypto/x25519.h"

#include <openssl/evp.h>

#include "crypto/random.h"
#include "result/try.h"

namespace murmelo::e2e::crypto {

namespace {

struct Pkey {
  EVP_PKEY* p = nullptr;
  ~Pkey() { EVP_PKEY_free(p); }
};

struct PkeyCtx {
  EVP_PKEY_CTX* p = nullptr;
  ~PkeyCtx() { EVP_PKEY_CTX_free(p); }
};

}  // namespace

CryptoResult<X25519KeyPair> x25519_generate() {
  VY_TRY(auto sk, random_secret(kX25519KeySize));
  VY_TRY(auto pk, x25519_public_key(sk.view()));
  return X25519KeyPair{std::move(sk), std::move(pk)};
}

CryptoResult<Bytes> x25519_public_key(BytesView private_key) {
  if (private_key.size() != kX25519KeySize) return crypto_fail(CryptoErrc::InvalidLength, "X25519 private key size");
  Pkey key;
  key.p = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), private_key.size());
  if (key.p == nullptr) internal_fault("x25519 key");
  Bytes pub(kX25519KeySize);
  std::size_t len = pub.size();
  if (EVP_PKEY_get_raw_public_key(key.p, pub.data(), &len) != 1 || len != kX25519KeySize) {
    internal_fault("x25519 public key");
  }
  return pub;
}

CryptoResult<SecretBytes> x25519(BytesView private_key, BytesView peer_public_key) {
  VY_TRY(auto ex, x25519_exchange(private_key, peer_public_key));
  return std::move(ex.shared_secret);
}

CryptoResult<X25519Exchange> x25519_exchange(BytesView private_key, BytesView peer_public_key) {
  if (private_key.size() != kX25519KeySize) return crypto_fail(CryptoErrc::InvalidLength, "X25519 private key size");
  if (peer_public_key.size() != kX25519KeySize) {
    return crypto_fail(CryptoErrc::InvalidLength, "X25519 public key size");
  }
  Pkey own, peer;
  own.p = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), private_key.size());
  peer.p = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public_key.data(), peer_public_key.size());
  if (own.p == nullptr || peer.p == nullptr) internal_fault("x25519 key");
  Bytes pub(kX25519KeySize);
  std::size_t pub_len = pub.size();
  if (EVP_PKEY_get_raw_public_key(own.p, pub.data(), &pub_len) != 1 || pub_len != kX25519KeySize) {
    internal_fault("x25519 public key");
  }
  PkeyCtx ctx;
  ctx.p = EVP_PKEY_CTX_new_from_pkey(nullptr, own.p, nullptr);
  if (ctx.p == nullptr || EVP_PKEY_derive_init(ctx.p) != 1) internal_fault("x25519 derive init");
  if (EVP_PKEY_derive_set_peer(ctx.p, peer.p) != 1) internal_fault("x25519 peer");
  SecretBytes shared(kX25519KeySize);
  std::size_t len = shared.size();
  // OpenSSL refuses the all-zero output itself (RFC 7748 section 6.1's check).
  if (EVP_PKEY_derive(ctx.p, shared.data(), &len) != 1) {
    return crypto_fail(CryptoErrc::InvalidKey, "X25519 low-order public key");
  }
  if (len != kX25519KeySize) internal_fault("x25519 output size");
  const SecretBytes zeros(kX25519KeySize);
  if (shared == zeros) return crypto_fail(CryptoErrc::InvalidKey, "X25519 low-order public key");
  return X25519Exchange{std::move(shared), std::move(pub)};
}

}  // namespace murmelo::e2e::crypto
