#include "crypto/ed25519.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>

#include "crypto/random.h"
#include "result/try.h"

namespace murmelo::e2e::crypto {

namespace {

struct Pkey {
  EVP_PKEY* p = nullptr;
  ~Pkey() { EVP_PKEY_free(p); }
};

struct MdCtx {
  EVP_MD_CTX* p = EVP_MD_CTX_new();
  ~MdCtx() { EVP_MD_CTX_free(p); }
};

// The group order L, little-endian.
constexpr std::array<std::uint8_t, 32> kOrder = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// The y coordinates (little-endian, sign bit clear) of the eight points of order
// dividing 8: y = 0 (order 4), 1 (identity), p - 1 (order 2), and the two y values
// of the order-8 points.
constexpr std::array<std::array<std::uint8_t, 32>, 5> kSmallOrderY = {{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
}};

// Little-endian a < b for 32-byte numbers.
bool less_than(const std::uint8_t* a, const std::uint8_t* b) {
  for (int i = 31; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

Pkey private_key_of(BytesView seed) {
  Pkey key;
  key.p = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
  if (key.p == nullptr) internal_fault("ed25519 key");
  return key;
}

}  // namespace

bool ed25519_scalar_is_canonical(BytesView s) { return s.size() == 32 && less_than(s.data(), kOrder.data()); }

bool ed25519_point_is_acceptable(BytesView encoded) {
  if (encoded.size() != 32) return false;
  std::array<std::uint8_t, 32> y{};
  std::memcpy(y.data(), encoded.data(), 32);
  y[31] &= 0x7f;
  // Canonical: y < p = 2^255 - 19. kSmallOrderY[2] + 1 is p.
  std::array<std::uint8_t, 32> p = kSmallOrderY[2];
  p[0] = 0xed;
  if (!less_than(y.data(), p.data())) return false;
  // x = 0 with the sign bit set is a second encoding of y = +-1; both are in the
  // small-order list below, so no extra test is needed.
  for (const auto& small : kSmallOrderY) {
    if (y == small) return false;
  }
  return true;
}

CryptoResult<Ed25519KeyPair> ed25519_generate() {
  VY_TRY(auto seed, random_secret(kEd25519SeedSize));
  return ed25519_from_seed(seed.view());
}

CryptoResult<Ed25519KeyPair> ed25519_from_seed(BytesView seed) {
  VY_TRY(auto pub, ed25519_public_key(seed));
  return Ed25519KeyPair{SecretBytes::copy_of(seed), std::move(pub)};
}

CryptoResult<Bytes> ed25519_public_key(BytesView seed) {
  VY_TRY(auto signer, Ed25519Signer::from_seed(seed));
  return signer.public_key();
}

CryptoResult<Bytes> ed25519_sign(BytesView seed, BytesView message) {
  VY_TRY(auto signer, Ed25519Signer::from_seed(seed));
  return signer.sign(message);
}

CryptoResult<Ed25519Signer> Ed25519Signer::from_seed(BytesView seed) {
  if (seed.size() != kEd25519SeedSize) return crypto_fail(CryptoErrc::InvalidLength, "Ed25519 seed size");
  Pkey key = private_key_of(seed);
  Bytes pub(kEd25519PublicKeySize);
  std::size_t len = pub.size();
  if (EVP_PKEY_get_raw_public_key(key.p, pub.data(), &len) != 1 || len != pub.size()) {
    internal_fault("ed25519 public key");
  }
  return Ed25519Signer(std::exchange(key.p, nullptr), std::move(pub));
}

Ed25519Signer::Ed25519Signer(Ed25519Signer&& o) noexcept
    : key_(std::exchange(o.key_, nullptr)), public_key_(std::move(o.public_key_)) {}

Ed25519Signer& Ed25519Signer::operator=(Ed25519Signer&& o) noexcept {
  if (this != &o) {
    EVP_PKEY_free(key_);
    key_ = std::exchange(o.key_, nullptr);
    public_key_ = std::move(o.public_key_);
  }
  return *this;
}

Ed25519Signer::~Ed25519Signer() { EVP_PKEY_free(key_); }

SecretBytes Ed25519Signer::seed() const {
  if (key_ == nullptr) internal_fault("ed25519 signer used after a move");
  SecretBytes seed(kEd25519SeedSize);
  std::size_t len = seed.size();
  if (EVP_PKEY_get_raw_private_key(key_, seed.data(), &len) != 1 || len != seed.size()) {
    internal_fault("ed25519 seed");
  }
  return seed;
}

Bytes Ed25519Signer::sign(BytesView message) const {
  if (key_ == nullptr) internal_fault("ed25519 signer used after a move");
  MdCtx ctx;
  if (ctx.p == nullptr || EVP_DigestSignInit_ex(ctx.p, nullptr, nullptr, nullptr, nullptr, key_, nullptr) != 1) {
    internal_fault("ed25519 sign init");
  }
  Bytes sig(kEd25519SignatureSize);
  std::size_t len = sig.size();
  static const std::uint8_t empty = 0;
  const std::uint8_t* m = message.empty() ? &empty : message.data();
  if (EVP_DigestSign(ctx.p, sig.data(), &len, m, message.size()) != 1 || len != sig.size()) {
    internal_fault("ed25519 sign");
  }
  return sig;
}

bool ed25519_verify(BytesView public_key, BytesView message, BytesView signature) {
  if (public_key.size() != kEd25519PublicKeySize || signature.size() != kEd25519SignatureSize) return false;
  if (!ed25519_scalar_is_canonical(signature.subspan(32))) return false;
  if (!ed25519_point_is_acceptable(signature.first(32))) return false;
  if (!ed25519_point_is_acceptable(public_key)) return false;
  Pkey key;
  key.p = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
  if (key.p == nullptr) return false;
  MdCtx ctx;
  if (ctx.p == nullptr || EVP_DigestVerifyInit_ex(ctx.p, nullptr, nullptr, nullptr, nullptr, key.p, nullptr) != 1) {
    return false;
  }
  static const std::uint8_t empty = 0;
  const std::uint8_t* m = message.empty() ? &empty : message.data();
  return EVP_DigestVerify(ctx.p, signature.data(), signature.size(), m, message.size()) == 1;
}

}  // namespace murmelo::e2e::crypto
