#include "crypto/x25519.h"

#include <sodium.h>

#include <cstring>

#include "crypto/random.h"
#include "crypto/sodium.h"
#include "result/try.h"

namespace murmelo::e2e::crypto {

namespace {

// GF(2^255 - 19) in five 51-bit limbs, just enough to turn an Edwards y into the
// Montgomery u = (1 + y) / (1 - y). The input is a public key, but the code has no
// branches on it anyway.
struct Fe {
  std::uint64_t v[5];
};

constexpr std::uint64_t kMask51 = (std::uint64_t{1} << 51) - 1;

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t r = 0;
  for (int i = 7; i >= 0; --i) r = (r << 8) | p[i];
  return r;
}

void store64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The top bit (the Edwards x's sign) is dropped.
Fe fe_from_bytes(const std::uint8_t* s) {
  return {{load64(s) & kMask51, (load64(s + 6) >> 3) & kMask51, (load64(s + 12) >> 6) & kMask51,
           (load64(s + 19) >> 1) & kMask51, (load64(s + 24) >> 12) & kMask51}};
}

// A compiler extension (GCC's and clang's), marked so for -Wpedantic.
__extension__ typedef unsigned __int128 U128;

U128 wide(std::uint64_t x, std::uint64_t y) { return static_cast<U128>(x) * y; }

// The wide limbs of a product brought back under 2^51 each (the top carry times 19).
Fe fe_carry(U128 r0, U128 r1, U128 r2, U128 r3, U128 r4) {
  r1 += static_cast<std::uint64_t>(r0 >> 51);
  r2 += static_cast<std::uint64_t>(r1 >> 51);
  r3 += static_cast<std::uint64_t>(r2 >> 51);
  r4 += static_cast<std::uint64_t>(r3 >> 51);
  Fe out{{static_cast<std::uint64_t>(r0) & kMask51, static_cast<std::uint64_t>(r1) & kMask51,
          static_cast<std::uint64_t>(r2) & kMask51, static_cast<std::uint64_t>(r3) & kMask51,
          static_cast<std::uint64_t>(r4) & kMask51}};
  out.v[0] += static_cast<std::uint64_t>(r4 >> 51) * 19;
  out.v[1] += out.v[0] >> 51;
  out.v[0] &= kMask51;
  return out;
}

Fe fe_mul(const Fe& a, const Fe& b) {
  const std::uint64_t b1 = b.v[1] * 19, b2 = b.v[2] * 19, b3 = b.v[3] * 19, b4 = b.v[4] * 19;
  U128 r0 = wide(a.v[0], b.v[0]) + wide(a.v[1], b4) + wide(a.v[2], b3) + wide(a.v[3], b2) + wide(a.v[4], b1);
  U128 r1 = wide(a.v[0], b.v[1]) + wide(a.v[1], b.v[0]) + wide(a.v[2], b4) + wide(a.v[3], b3) + wide(a.v[4], b2);
  U128 r2 = wide(a.v[0], b.v[2]) + wide(a.v[1], b.v[1]) + wide(a.v[2], b.v[0]) + wide(a.v[3], b4) + wide(a.v[4], b3);
  U128 r3 =
      wide(a.v[0], b.v[3]) + wide(a.v[1], b.v[2]) + wide(a.v[2], b.v[1]) + wide(a.v[3], b.v[0]) + wide(a.v[4], b4);
  U128 r4 =
      wide(a.v[0], b.v[4]) + wide(a.v[1], b.v[3]) + wide(a.v[2], b.v[2]) + wide(a.v[3], b.v[1]) + wide(a.v[4], b.v[0]);
  return fe_carry(r0, r1, r2, r3, r4);
}

// fe_mul(a, a) with the products that appear twice taken once.
Fe fe_square(const Fe& a) {
  const std::uint64_t d0 = a.v[0] * 2, d1 = a.v[1] * 2, d2 = a.v[2] * 2;
  const std::uint64_t a3_19 = a.v[3] * 19, a4_19 = a.v[4] * 19;
  U128 r0 = wide(a.v[0], a.v[0]) + wide(d1, a4_19) + wide(d2, a3_19);
  U128 r1 = wide(d0, a.v[1]) + wide(d2, a4_19) + wide(a.v[3], a3_19);
  U128 r2 = wide(d0, a.v[2]) + wide(a.v[1], a.v[1]) + wide(a.v[3] * 2, a4_19);
  U128 r3 = wide(d0, a.v[3]) + wide(d1, a.v[2]) + wide(a.v[4], a4_19);
  U128 r4 = wide(d0, a.v[4]) + wide(d1, a.v[3]) + wide(a.v[2], a.v[2]);
  return fe_carry(r0, r1, r2, r3, r4);
}

Fe fe_square_times(Fe a, int n) {
  for (int i = 0; i < n; ++i) a = fe_square(a);
  return a;
}

// z^(p - 2), the chain of ref10's fe_invert.
Fe fe_invert(const Fe& z) {
  const Fe z2 = fe_square(z);
  const Fe z9 = fe_mul(fe_square_times(z2, 2), z);
  const Fe z11 = fe_mul(z9, z2);
  const Fe z_5_0 = fe_mul(fe_square(z11), z9);
  const Fe z_10_0 = fe_mul(fe_square_times(z_5_0, 5), z_5_0);
  const Fe z_20_0 = fe_mul(fe_square_times(z_10_0, 10), z_10_0);
  const Fe z_40_0 = fe_mul(fe_square_times(z_20_0, 20), z_20_0);
  const Fe z_50_0 = fe_mul(fe_square_times(z_40_0, 10), z_10_0);
  const Fe z_100_0 = fe_mul(fe_square_times(z_50_0, 50), z_50_0);
  const Fe z_200_0 = fe_mul(fe_square_times(z_100_0, 100), z_100_0);
  const Fe z_250_0 = fe_mul(fe_square_times(z_200_0, 50), z_50_0);
  return fe_mul(fe_square_times(z_250_0, 5), z11);
}

// The canonical little-endian encoding (fully reduced below p).
void fe_to_bytes(std::uint8_t* s, Fe a) {
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 4; ++i) {
      a.v[i + 1] += a.v[i] >> 51;
      a.v[i] &= kMask51;
    }
    a.v[0] += (a.v[4] >> 51) * 19;
    a.v[4] &= kMask51;
  }
  // Now below 2^255: subtract p once if the value is at least p.
  std::uint64_t q = (a.v[0] + 19) >> 51;
  for (int i = 1; i < 5; ++i) q = (a.v[i] + q) >> 51;
  a.v[0] += 19 * q;
  for (int i = 0; i < 4; ++i) {
    a.v[i + 1] += a.v[i] >> 51;
    a.v[i] &= kMask51;
  }
  a.v[4] &= kMask51;
  store64(s, a.v[0] | (a.v[1] << 51));
  store64(s + 8, (a.v[1] >> 13) | (a.v[2] << 38));
  store64(s + 16, (a.v[2] >> 26) | (a.v[3] << 25));
  store64(s + 24, (a.v[3] >> 39) | (a.v[4] << 12));
}

// The public key through the Edwards curve's fixed-base table (clamping as X25519
// does), which takes about two thirds of the time of a ladder from the base point.
void public_key_into(const std::uint8_t* sk, std::uint8_t* pk) {
  std::uint8_t ed[crypto_scalarmult_ed25519_BYTES];
  // It refuses only an all-zero key, whose clamped scalar the ladder still takes.
  if (crypto_scalarmult_ed25519_base(ed, sk) != 0) {
    if (crypto_scalarmult_curve25519_base(pk, sk) != 0) internal_fault("x25519 public key");
    return;
  }
  const Fe y = fe_from_bytes(ed);
  Fe one_plus_y = y;
  one_plus_y.v[0] += 1;
  // 1 + 2p - y, each limb kept positive.
  const Fe one_minus_y{{(kMask51 - 18) * 2 + 1 - y.v[0], kMask51 * 2 - y.v[1], kMask51 * 2 - y.v[2],
                        kMask51 * 2 - y.v[3], kMask51 * 2 - y.v[4]}};
  fe_to_bytes(pk, fe_mul(one_plus_y, fe_invert(one_minus_y)));
}

}  // namespace

CryptoResult<X25519KeyPair> x25519_generate() {
  VY_TRY(auto sk, random_secret(kX25519KeySize));
  VY_TRY(auto pk, x25519_public_key(sk.view()));
  return X25519KeyPair{std::move(sk), std::move(pk)};
}

CryptoResult<Bytes> x25519_public_key(BytesView private_key) {
  if (private_key.size() != kX25519KeySize) return crypto_fail(CryptoErrc::InvalidLength, "X25519 private key size");
  ensure_sodium();
  Bytes pub(kX25519KeySize);
  public_key_into(private_key.data(), pub.data());
  return pub;
}

CryptoResult<SecretBytes> x25519(BytesView private_key, BytesView peer_public_key) {
  if (private_key.size() != kX25519KeySize) return crypto_fail(CryptoErrc::InvalidLength, "X25519 private key size");
  if (peer_public_key.size() != kX25519KeySize) {
    return crypto_fail(CryptoErrc::InvalidLength, "X25519 public key size");
  }
  ensure_sodium();
  SecretBytes shared(kX25519KeySize);
  // libsodium refuses low-order points and the all-zero output (RFC 7748 section
  // 6.1's check) alike.
  if (crypto_scalarmult_curve25519(shared.data(), private_key.data(), peer_public_key.data()) != 0) {
    return crypto_fail(CryptoErrc::InvalidKey, "X25519 low-order public key");
  }
  return shared;
}

CryptoResult<X25519Exchange> x25519_exchange(BytesView private_key, BytesView peer_public_key) {
  VY_TRY(auto shared, x25519(private_key, peer_public_key));
  Bytes pub(kX25519KeySize);
  public_key_into(private_key.data(), pub.data());
  return X25519Exchange{std::move(shared), std::move(pub)};
}

}  // namespace murmelo::e2e::crypto
