/*
 * Seals and opens AES-GCM through OpenSSL's EVP interface, with a new context for each call. Both
 * directions check sizes, then run init, AAD, data and final in that order. Sealing reads the tag
 * after final, while opening sets it before final, which compares it. Bad sizes and a failed tag
 * come back as error values; other OpenSSL failures throw through internal_fault.
 */
#include "crypto/aead.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>

namespace murmelo::e2e::crypto {

namespace {

// Fetched once and kept until the process ends, which spares each call a provider lookup.
struct Ciphers {
  EVP_CIPHER* aes128gcm = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
  EVP_CIPHER* aes256gcm = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
};

const EVP_CIPHER* cipher_of(AeadAlg alg) {
  // Initialised once even when several threads arrive together. A failed fetch stays null and is
  // reported on each use of that cipher.
  static const Ciphers c;
  const EVP_CIPHER* p = alg == AeadAlg::Aes128Gcm ? c.aes128gcm : c.aes256gcm;
  if (p == nullptr) internal_fault("AES-GCM not available");
  return p;
}

// Frees the context on every return and throw. Copies are deleted because two owners would free it
// twice.
struct CipherCtx {
  EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
  CipherCtx() {
    if (p == nullptr) internal_fault("out of memory");
  }
  ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
  CipherCtx(const CipherCtx&) = delete;
  CipherCtx& operator=(const CipherCtx&) = delete;
};

CryptoResult<void> check_sizes(AeadAlg alg, BytesView key, BytesView nonce, std::size_t data_len) {
  if (key.size() != aead_key_size(alg)) return crypto_fail(CryptoErrc::InvalidLength, "AEAD key size");
  if (nonce.size() != kAeadNonceSize) return crypto_fail(CryptoErrc::InvalidLength, "AEAD nonce size");
  // EVP takes lengths as int. This bound keeps the casts in the callers exact; they pass the
  // longer of data and AAD, so one test covers both.
  if (data_len > static_cast<std::size_t>(INT_MAX) - kAeadTagSize) {
    return crypto_fail(CryptoErrc::InvalidLength, "AEAD input too long");
  }
  return {};
}

}  // namespace

std::size_t aead_key_size(AeadAlg alg) { return alg == AeadAlg::Aes128Gcm ? 16 : 32; }

CryptoResult<Bytes> aead_seal(AeadAlg alg, BytesView key, BytesView nonce, BytesView aad, BytesView plaintext) {
  if (auto r = check_sizes(alg, key, nonce, std::max(plaintext.size(), aad.size())); !r) {
    return std::unexpected(r.error());
  }
  CipherCtx ctx;
  Bytes out(plaintext.size() + kAeadTagSize);
  int len = 0;
  if (EVP_EncryptInit_ex2(ctx.p, cipher_of(alg), key.data(), nonce.data(), nullptr) != 1) internal_fault("gcm init");
  // A null output pointer marks the input as AAD, which is authenticated but not encrypted.
  if (!aad.empty() && EVP_EncryptUpdate(ctx.p, nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
    internal_fault("gcm aad");
  }
  int written = 0;
  if (!plaintext.empty()) {
    if (EVP_EncryptUpdate(ctx.p, out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())) != 1) {
      internal_fault("gcm update");
    }
    written = len;
  }
  // GCM has no padding, so final adds no bytes, but it completes the tag and must come before the
  // tag is read.
  if (EVP_EncryptFinal_ex(ctx.p, out.data() + written, &len) != 1) internal_fault("gcm final");
  // The tag follows the ciphertext: 5 plaintext bytes give 21 output bytes, with the tag at 5 to
  // 20.
  if (EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAeadTagSize),
                          out.data() + plaintext.size()) != 1) {
    internal_fault("gcm tag");
  }
  return out;
}

CryptoResult<SecretBytes> aead_open(AeadAlg alg, BytesView key, BytesView nonce, BytesView aad,
                                    BytesView ciphertext) {
  if (auto r = check_sizes(alg, key, nonce, std::max(ciphertext.size(), aad.size())); !r) {
    return std::unexpected(r.error());
  }
  // This also keeps the subtraction below from wrapping. Exactly 16 bytes is valid: n is 0 and the
  // tag covers only the AAD.
  if (ciphertext.size() < kAeadTagSize) return crypto_fail(CryptoErrc::AuthenticationFailed);
  const std::size_t n = ciphertext.size() - kAeadTagSize;
  CipherCtx ctx;
  SecretBytes out(n);
  int len = 0;
  if (EVP_DecryptInit_ex2(ctx.p, cipher_of(alg), key.data(), nonce.data(), nullptr) != 1) internal_fault("gcm init");
  if (!aad.empty() && EVP_DecryptUpdate(ctx.p, nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
    internal_fault("gcm aad");
  }
  int written = 0;
  if (n > 0) {
    // From here until final succeeds, `out` holds unauthenticated plaintext and must not leave
    // this function.
    if (EVP_DecryptUpdate(ctx.p, out.data(), &len, ciphertext.data(), static_cast<int>(n)) != 1) {
      internal_fault("gcm update");
    }
    written = len;
  }
  // The tag is only read here; OpenSSL's ctrl takes a non-const pointer.
  Bytes tag(ciphertext.begin() + static_cast<std::ptrdiff_t>(n), ciphertext.end());
  if (EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAeadTagSize), tag.data()) != 1) {
    internal_fault("gcm tag");
  }
  // A wrong key, nonce, AAD or ciphertext all end here with the same error, so the caller cannot
  // tell which it was.
  if (EVP_DecryptFinal_ex(ctx.p, out.data() + written, &len) != 1) {
    return crypto_fail(CryptoErrc::AuthenticationFailed);
  }
  return out;
}

}  // namespace murmelo::e2e::crypto
