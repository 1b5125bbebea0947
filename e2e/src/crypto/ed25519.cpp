/*
 * Makes Ed25519 keys, signs and verifies on top of libsodium. Key derivation and signing go
 * through Ed25519Signer::from_seed, which expands the seed once; the free functions build a signer
 * for a single use, so repeated signing is cheaper with a kept one. Verification needs no signer:
 * it applies its own checks to S, R and the public key, and only then asks libsodium. Wrong seed
 * sizes return errors, while a libsodium failure or use of an emptied signer throws.
 */
#include "crypto/ed25519.h"

#include <sodium.h>

#include <array>
#include <cstring>

#include "crypto/random.h"
#include "crypto/sodium.h"
#include "result/try.h"

namespace murmelo::e2e::crypto {

namespace {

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
  // Byte 31 is the most significant, so the first difference from the top decides. Equal numbers
  // give false, which makes S = L and y = p count as out of range.
  for (int i = 31; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

// An empty message as a pointer to a byte, not null.
const std::uint8_t* message_bytes(BytesView message) {
  // Static, so the pointer stays valid after the return. The length passed beside it is still 0,
  // so the byte is not read as message data.
  static const std::uint8_t empty = 0;
  return message.empty() ? &empty : message.data();
}

}  // namespace

// S must be below L because S and S + L satisfy the same equation, so one signature could
// otherwise be written in two ways.
bool ed25519_scalar_is_canonical(BytesView s) { return s.size() == 32 && less_than(s.data(), kOrder.data()); }

// Tests the encoding only: true does not mean that y belongs to a point on the curve.
bool ed25519_point_is_acceptable(BytesView encoded) {
  if (encoded.size() != 32) return false;
  std::array<std::uint8_t, 32> y{};
  std::memcpy(y.data(), encoded.data(), 32);
  // The top bit holds the sign of x. Clearing it lets one list entry match both points that share
  // a y, which is how five entries cover eight points.
  y[31] &= 0x7f;
  // Canonical: y < p = 2^255 - 19. kSmallOrderY[2] + 1 is p.
  std::array<std::uint8_t, 32> p = kSmallOrderY[2];
  // The lowest byte goes from 0xec to 0xed without a carry, so changing it is the whole addition.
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
  // The seed is held in a secret buffer, and the pair returned below gets its own copy of it.
  VY_TRY(auto seed, random_secret(kEd25519SeedSize));
  return ed25519_from_seed(seed.view());
}

CryptoResult<Ed25519KeyPair> ed25519_from_seed(BytesView seed) {
  // Deriving the public key also checks the seed's size, so a wrong length fails before anything
  // is copied.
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
  // libsodium must be initialised before its first use, so this stays ahead of the key derivation.
  ensure_sodium();
  // libsodium's secret key is 64 bytes, twice the seed, because the public key is stored behind
  // it.
  SecretBytes secret_key(crypto_sign_ed25519_SECRETKEYBYTES);
  Bytes pub(kEd25519PublicKeySize);
  if (crypto_sign_ed25519_seed_keypair(pub.data(), secret_key.data(), seed.data()) != 0) {
    internal_fault("ed25519 key");
  }
  return Ed25519Signer(std::move(secret_key), std::move(pub));
}

SecretBytes Ed25519Signer::seed() const {
  // An empty key is the mark of a signer that was moved from. Without this test the view below
  // would reach past its end.
  if (secret_key_.empty()) internal_fault("ed25519 signer used after a move");
  return SecretBytes::copy_of(secret_key_.view(0, kEd25519SeedSize));
}

// Ed25519 signatures are deterministic: the same key and message give the same 64 bytes, and no
// random source is needed.
Bytes Ed25519Signer::sign(BytesView message) const {
  if (secret_key_.empty()) internal_fault("ed25519 signer used after a move");
  Bytes sig(kEd25519SignatureSize);
  unsigned long long len = 0;
  if (crypto_sign_ed25519_detached(sig.data(), &len, message_bytes(message), message.size(), secret_key_.data()) != 0 ||
      len != sig.size()) {
    internal_fault("ed25519 sign");
  }
  return sig;
}

bool ed25519_verify(BytesView public_key, BytesView message, BytesView signature) {
  // The sizes come first because the split below takes R from bytes 0 to 31 and S from bytes 32 to
  // 63.
  if (public_key.size() != kEd25519PublicKeySize || signature.size() != kEd25519SignatureSize) return false;
  if (!ed25519_scalar_is_canonical(signature.subspan(32))) return false;
  if (!ed25519_point_is_acceptable(signature.first(32))) return false;
  // With a small-order public key, a signature could hold for messages it was not made for.
  if (!ed25519_point_is_acceptable(public_key)) return false;
  ensure_sodium();
  return crypto_sign_ed25519_verify_detached(signature.data(), message_bytes(message), message.size(),
                                             public_key.data()) == 0;
}

}  // namespace murmelo::e2e::crypto
