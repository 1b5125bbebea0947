/*
 * Implements ML-KEM-768: key generation, encapsulation and decapsulation over polynomials of 256
 * coefficients modulo 3329. Seeds are expanded with SHAKE into a public matrix and small secret
 * noise, products are computed in the NTT domain, and results are rounded and bit-packed into keys
 * and ciphertexts. Encryption is deterministic given its 32 bytes of coins, and decapsulation
 * relies on that: it decrypts, encrypts again and compares. A ciphertext that does not match
 * yields a pseudorandom key instead of an error.
 */
#include "crypto/mlkem.h"

#include <array>
#include <cstring>

#include "crypto/hash.h"
#include "crypto/random.h"
#include "result/try.h"

namespace murmelo::e2e::crypto {

namespace {

constexpr std::size_t kN = 256;
constexpr std::size_t kK = 3;
// q - 1 = 3328 = 13 * 256, so 256th roots of unity exist modulo q, which the NTT needs; 17 is one
// of them.
constexpr std::uint32_t kQ = 3329;
// Bits kept per coefficient of the two ciphertext halves: 3 * 32 * 10 + 32 * 4 = 960 + 128 = 1088
// bytes.
constexpr unsigned kDu = 10;
constexpr unsigned kDv = 4;
constexpr std::size_t kPolyBytes = 384;              // ByteEncode_12 of one polynomial
constexpr std::size_t kVecBytes = kK * kPolyBytes;   // 1152
constexpr std::size_t kC1Bytes = kK * 32 * kDu;      // 960

using Poly = std::array<std::uint16_t, kN>;  // coefficients in [0, q)
using PolyVec = std::array<Poly, kK>;

// Secret polynomials and vectors are wiped when they go out of scope.
template <class T>
struct Wiped {
  // Starts as all zeros, which the accumulators passed to multiply_add rely on. Copying is deleted
  // so that no second instance of a secret arises unnoticed.
  T v{};
  Wiped() = default;
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped() { secure_zero({reinterpret_cast<std::uint8_t*>(&v), sizeof(v)}); }
};

// Square-and-multiply. Factors stay below q, so a product is under 2^24 and fits 32 bits.
constexpr std::uint32_t pow_mod(std::uint32_t base, std::uint32_t exp) {
  std::uint32_t r = 1;
  for (; exp > 0; exp >>= 1) {
    if (exp & 1) r = r * base % kQ;
    base = base * base % kQ;
  }
  return r;
}

// Reverses the low seven bits: 1 becomes 64 and 3 becomes 96. The tables are stored in this order
// so that the NTT can walk them in sequence.
constexpr std::uint32_t bitrev7(std::uint32_t x) {
  std::uint32_t r = 0;
  for (int i = 0; i < 7; ++i) r |= ((x >> i) & 1) << (6 - i);
  return r;
}

struct Tables {
  std::array<std::uint16_t, 128> zetas{};   // 17^BitRev7(i)
  std::array<std::uint16_t, 128> gammas{};  // 17^(2 BitRev7(i) + 1)
};

constexpr Tables make_tables() {
  Tables t;
  for (std::uint32_t i = 0; i < 128; ++i) {
    t.zetas[i] = static_cast<std::uint16_t>(pow_mod(17, bitrev7(i)));
    t.gammas[i] = static_cast<std::uint16_t>(pow_mod(17, 2 * bitrev7(i) + 1));
  }
  return t;
}

// Evaluated at compile time, so there is no start-up cost and no initialisation order to mind.
constexpr Tables kTables = make_tables();

// Branch-free reductions: a secret coefficient never selects a branch.
inline std::uint16_t reduce_once(std::uint32_t s) {  // s < 2q
  // For s = 3330 the result is 1 and the mask is 0. For s = 5 the subtraction wraps, its top bit
  // turns the mask into all ones, and q is added back to give 5.
  std::uint32_t r = s - kQ;
  r += kQ & (0u - (r >> 31));
  return static_cast<std::uint16_t>(r);
}
inline std::uint16_t add(std::uint16_t a, std::uint16_t b) { return reduce_once(std::uint32_t{a} + b); }
// Adds q before subtracting so that the value can't go below zero: 5 - 7 becomes 3327.
inline std::uint16_t sub(std::uint16_t a, std::uint16_t b) { return reduce_once(std::uint32_t{a} + kQ - b); }
inline std::uint16_t mul(std::uint32_t a, std::uint32_t b) { return static_cast<std::uint16_t>(a * b % kQ); }

// Transforms in place in seven layers and stops at len 2, leaving 128 polynomials of degree one
// rather than 256 separate values. Each block takes the next zeta, from index 1 to 127. The input
// must already be below q.
void ntt(Poly& f) {
  std::size_t i = 1;
  for (std::size_t len = 128; len >= 2; len /= 2) {
    for (std::size_t start = 0; start < kN; start += 2 * len) {
      const std::uint16_t zeta = kTables.zetas[i++];
      for (std::size_t j = start; j < start + len; ++j) {
        const std::uint16_t t = mul(zeta, f[j + len]);
        f[j + len] = sub(f[j], t);
        f[j] = add(f[j], t);
      }
    }
  }
}

void inv_ntt(Poly& f) {
  // Undoes the layers in reverse order, so the zetas are read from 127 back down to 1.
  std::size_t i = 127;
  for (std::size_t len = 2; len <= 128; len *= 2) {
    for (std::size_t start = 0; start < kN; start += 2 * len) {
      const std::uint16_t zeta = kTables.zetas[i--];
      for (std::size_t j = start; j < start + len; ++j) {
        const std::uint16_t t = f[j];
        f[j] = add(t, f[j + len]);
        // The difference is taken the other way round from the forward step; this supplies the
        // minus sign that turns the stored zeta into the inverse root needed here.
        f[j + len] = mul(zeta, sub(f[j + len], t));
      }
    }
  }
  // Each of the seven layers doubles the values, 128 times in all. 3303 * 128 = 422784 = 127 *
  // 3329 + 1, so this multiplication cancels it.
  for (auto& x : f) x = mul(x, 3303);  // 128^-1 mod q
}

// acc += f * g in the NTT domain (MultiplyNTTs with BaseCaseMultiply).
void multiply_add(Poly& acc, const Poly& f, const Poly& g) {
  for (std::size_t i = 0; i < 128; ++i) {
    const std::uint32_t a0 = f[2 * i], a1 = f[2 * i + 1], b0 = g[2 * i], b1 = g[2 * i + 1];
    // Multiplies a0 + a1 X by b0 + b1 X modulo X^2 - gamma. a1 * b1 is reduced first, because a
    // product of three values near q would need about 36 bits; the sum of two products stays well
    // within 32.
    const std::uint32_t c0 = (a0 * b0 + std::uint32_t{mul(a1, b1)} * kTables.gammas[i]) % kQ;
    const std::uint32_t c1 = (a0 * b1 + a1 * b0) % kQ;
    acc[2 * i] = add(acc[2 * i], static_cast<std::uint16_t>(c0));
    acc[2 * i + 1] = add(acc[2 * i + 1], static_cast<std::uint16_t>(c1));
  }
}

// Packs the values lowest bit first into 32 * d bytes. Each must be below 2^d, or its upper bits
// would spill into the next one. With d = 10 the first value fills one byte and leaves two bits
// waiting.
void byte_encode(const Poly& f, unsigned d, std::uint8_t* out) {
  std::uint32_t acc = 0;
  unsigned bits = 0;
  for (std::size_t i = 0; i < kN; ++i) {
    acc |= std::uint32_t{f[i]} << bits;
    bits += d;
    while (bits >= 8) {
      *out++ = static_cast<std::uint8_t>(acc);
      acc >>= 8;
      bits -= 8;
    }
  }
}

// The raw d-bit values, not reduced.
void byte_decode(const std::uint8_t* in, unsigned d, Poly& f) {
  // Reads exactly 32 * d bytes. With d = 12, the bytes 0x34 0x12 give 0x234, and the leftover 1
  // becomes the low four bits of the next value.
  std::uint32_t acc = 0;
  unsigned bits = 0;
  const std::uint32_t mask = (1u << d) - 1;
  for (std::size_t i = 0; i < kN; ++i) {
    while (bits < d) {
      acc |= std::uint32_t{*in++} << bits;
      bits += 8;
    }
    f[i] = static_cast<std::uint16_t>(acc & mask);
    acc >>= d;
    bits -= d;
  }
}

// ByteDecode_12 followed by the reduction mod q; the flag tells whether every
// value was already below q (the encapsulation key's modulus check).
bool decode12(const std::uint8_t* in, Poly& f) {
  byte_decode(in, 12, f);
  std::uint32_t over = 0;
  for (auto& x : f) {
    // The top bit is set by wrap-around just when x >= q. The flag is gathered without leaving
    // early, as secret keys are decoded here too. A 12-bit value is at most 4095, below 2q, so one
    // subtraction reduces it.
    over |= (kQ - 1 - std::uint32_t{x}) >> 31;
    x = reduce_once(x);
  }
  return over == 0;
}

// Scales from [0, q) to d bits with rounding, and the mask wraps the top back to 0. For d = 1 the
// values 833 to 2496 become 1 and the rest 0.
std::uint16_t compress(std::uint16_t x, unsigned d) {
  return static_cast<std::uint16_t>((((std::uint32_t{x} << d) + kQ / 2) / kQ) & ((1u << d) - 1));
}
std::uint16_t decompress(std::uint16_t y, unsigned d) {
  // Scales back with rounding; for d = 1 a set bit becomes (3329 + 1) >> 1 = 1665, about half of
  // q.
  return static_cast<std::uint16_t>((std::uint32_t{y} * kQ + (1u << (d - 1))) >> d);
}

// SampleNTT(rho || j || i): rejection sampling from SHAKE128. A SHAKE output is a
// prefix of any longer one, so a short read is redone longer and parsing resumes.
void sample_ntt(const std::uint8_t* rho, std::uint8_t j, std::uint8_t i, Poly& a) {
  std::uint8_t seed[34];
  std::memcpy(seed, rho, 32);
  seed[32] = j;
  seed[33] = i;
  const BytesView parts[] = {BytesView(seed, 34)};
  // Four SHAKE128 blocks, 672 bytes, hold 448 candidates. About 81 percent pass the test below,
  // some 364 on average, so a longer read is rarely needed.
  std::size_t len = 168 * 4;
  std::size_t pos = 0;
  std::size_t n = 0;
  Bytes buf(len);
  shake128_into(parts, buf);
  while (n < kN) {
    if (pos + 3 > buf.size()) {
      len *= 2;
      buf.resize(len);
      shake128_into(parts, buf);
    }
    // Three bytes hold two 12-bit candidates: 0x34 0x12 0x56 gives 0x234 and 0x561. Values of q or
    // more are dropped, not reduced, because reducing would favour small results. Branching on
    // them is acceptable as the seed is public.
    const std::uint32_t d1 = buf[pos] | (std::uint32_t{buf[pos + 1]} & 15) << 8;
    const std::uint32_t d2 = buf[pos + 1] >> 4 | std::uint32_t{buf[pos + 2]} << 4;
    pos += 3;
    if (d1 < kQ) a[n++] = static_cast<std::uint16_t>(d1);
    // The first candidate may have filled the last slot, hence the second bound check.
    if (d2 < kQ && n < kN) a[n++] = static_cast<std::uint16_t>(d2);
  }
}

// SamplePolyCBD_2(PRF_2(s, nonce)).
void sample_cbd2(const std::uint8_t* s, std::uint8_t nonce, Poly& f) {
  std::uint8_t buf[128];
  const BytesView parts[] = {BytesView(s, 32), BytesView(&nonce, 1)};
  shake256_into(parts, buf);
  for (std::size_t i = 0; i < kN; ++i) {
    // Each coefficient uses four bits, low half of the byte first, and is the difference of two
    // bit pairs' sums, so it lies between -2 and 2. The bits 1100 give 0 - 2, stored as 3327.
    const std::uint8_t byte = buf[i / 2] >> (4 * (i % 2));
    const std::uint16_t x = (byte & 1) + ((byte >> 1) & 1);
    const std::uint16_t y = ((byte >> 2) & 1) + ((byte >> 3) & 1);
    f[i] = sub(x, y);
  }
  secure_zero(buf);
}

// A[i][j] = SampleNTT(rho || j || i).
void generate_matrix(const std::uint8_t* rho, std::array<PolyVec, kK>& a) {
  for (std::size_t i = 0; i < kK; ++i) {
    for (std::size_t j = 0; j < kK; ++j) {
      sample_ntt(rho, static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(i), a[i][j]);
    }
  }
}

// G(c) = SHA3-512(c), split into two 32-byte halves.
void g_hash(std::span<const BytesView> parts, std::uint8_t* out64) {
  hash_into(HashAlg::Sha3_512, parts, {out64, 64});
}

// K-PKE.Encrypt(ek, m, r) into ct (1088 bytes). ek has passed the modulus check.
void pke_encrypt(BytesView ek, const std::uint8_t* m, const std::uint8_t* r, std::uint8_t* ct) {
  PolyVec t_hat;
  for (std::size_t i = 0; i < kK; ++i) decode12(ek.data() + i * kPolyBytes, t_hat[i]);
  const std::uint8_t* rho = ek.data() + kVecBytes;
  std::array<PolyVec, kK> a;
  generate_matrix(rho, a);

  Wiped<PolyVec> y, e1;
  Wiped<Poly> e2, mu, v;
  std::uint8_t nonce = 0;
  // The nonce runs 0 to 2 for y, 3 to 5 for e1 and 6 for e2. Reusing one would repeat the same
  // noise, and another order would give ciphertexts that other implementations reject.
  for (std::size_t i = 0; i < kK; ++i) sample_cbd2(r, nonce++, y.v[i]);
  for (std::size_t i = 0; i < kK; ++i) sample_cbd2(r, nonce++, e1.v[i]);
  sample_cbd2(r, nonce, e2.v);
  for (auto& p : y.v) ntt(p);

  for (std::size_t i = 0; i < kK; ++i) {
    Wiped<Poly> u;
    // Indexing a[j][i] uses the transposed matrix; key generation uses a[i][j].
    for (std::size_t j = 0; j < kK; ++j) multiply_add(u.v, a[j][i], y.v[j]);
    inv_ntt(u.v);
    // e1 was never transformed, so it is added after the inverse NTT.
    for (std::size_t k = 0; k < kN; ++k) u.v[k] = compress(add(u.v[k], e1.v[i][k]), kDu);
    byte_encode(u.v, kDu, ct + i * 32 * kDu);
  }

  // Each of the 256 message bits becomes one coefficient, later scaled to 0 or 1665 so that small
  // noise can't turn one into the other.
  byte_decode(m, 1, mu.v);
  for (std::size_t i = 0; i < kK; ++i) multiply_add(v.v, t_hat[i], y.v[i]);
  inv_ntt(v.v);
  for (std::size_t k = 0; k < kN; ++k) {
    v.v[k] = compress(add(add(v.v[k], e2.v[k]), decompress(mu.v[k], 1)), kDv);
  }
  byte_encode(v.v, kDv, ct + kC1Bytes);
}

// K-PKE.Decrypt(dk_pke, c) into m (32 bytes).
void pke_decrypt(const std::uint8_t* dk_pke, const std::uint8_t* ct, std::uint8_t* m) {
  Wiped<PolyVec> s_hat;
  Wiped<Poly> w, v;
  for (std::size_t i = 0; i < kK; ++i) decode12(dk_pke + i * kPolyBytes, s_hat.v[i]);
  for (std::size_t i = 0; i < kK; ++i) {
    Poly u;
    byte_decode(ct + i * 32 * kDu, kDu, u);
    for (auto& x : u) x = decompress(x, kDu);
    ntt(u);
    multiply_add(w.v, s_hat.v[i], u);
  }
  inv_ntt(w.v);
  byte_decode(ct + kC1Bytes, kDv, v.v);
  // What remains of v minus s * u is the scaled message plus noise. Rounding to one bit removes
  // the noise: values near 0 read as 0, those near 1665 as 1.
  for (std::size_t k = 0; k < kN; ++k) w.v[k] = compress(sub(decompress(v.v[k], kDv), w.v[k]), 1);
  byte_encode(w.v, 1, m);
}

bool encapsulation_key_ok(BytesView ek) {
  // The size has to be settled first, as the decoding loop reads three blocks of 384 bytes without
  // a bound of its own.
  if (ek.size() != kMlKem768EncapsulationKeySize) return false;
  Poly p;
  bool ok = true;
  for (std::size_t i = 0; i < kK; ++i) ok &= decode12(ek.data() + i * kPolyBytes, p);
  return ok;
}

}  // namespace

CryptoResult<MlKemKeyPair> mlkem768_keygen_derand(BytesView d, BytesView z) {
  if (d.size() != kMlKemSeedSize || z.size() != kMlKemSeedSize) {
    return crypto_fail(CryptoErrc::InvalidLength, "ML-KEM seed size");
  }
  // (rho, sigma) = G(d || k)
  std::uint8_t k_byte = static_cast<std::uint8_t>(kK);
  SecretBytes rho_sigma(64);
  const BytesView g_in[] = {d, BytesView(&k_byte, 1)};
  g_hash(g_in, rho_sigma.data());
  const std::uint8_t* rho = rho_sigma.data();
  const std::uint8_t* sigma = rho_sigma.data() + 32;

  std::array<PolyVec, kK> a;
  generate_matrix(rho, a);
  Wiped<PolyVec> s, e;
  std::uint8_t nonce = 0;
  for (std::size_t i = 0; i < kK; ++i) sample_cbd2(sigma, nonce++, s.v[i]);
  for (std::size_t i = 0; i < kK; ++i) sample_cbd2(sigma, nonce++, e.v[i]);
  for (auto& p : s.v) ntt(p);
  for (auto& p : e.v) ntt(p);

  Bytes ek(kMlKem768EncapsulationKeySize);
  for (std::size_t i = 0; i < kK; ++i) {
    // t starts out as the noise and collects A * s on top, all in the NTT domain. It is stored in
    // that form, so encryption can use it without a transform.
    Poly t = e.v[i];
    for (std::size_t j = 0; j < kK; ++j) multiply_add(t, a[i][j], s.v[j]);
    byte_encode(t, 12, ek.data() + i * kPolyBytes);
  }
  std::memcpy(ek.data() + kVecBytes, rho, 32);

  // dk = dk_pke || ek || H(ek) || z
  SecretBytes dk(kMlKem768DecapsulationKeySize);
  for (std::size_t i = 0; i < kK; ++i) byte_encode(s.v[i], 12, dk.data() + i * kPolyBytes);
  // Offsets in the decapsulation key are 0 for the secret vector, 1152 for ek, 2336 for its hash
  // and 2368 for z, 2400 bytes in total. mlkem768_decaps slices it the same way.
  std::memcpy(dk.data() + kVecBytes, ek.data(), ek.size());
  const Bytes h = sha3_256(ek);
  std::memcpy(dk.data() + kVecBytes + ek.size(), h.data(), 32);
  std::memcpy(dk.data() + kVecBytes + ek.size() + 32, z.data(), 32);
  return MlKemKeyPair{std::move(dk), std::move(ek)};
}

CryptoResult<MlKemKeyPair> mlkem768_generate() {
  // One draw covers both seeds: the first half makes the key pair, the second is kept for
  // rejecting bad ciphertexts.
  VY_TRY(auto dz, random_secret(2 * kMlKemSeedSize));
  return mlkem768_keygen_derand(dz.view(0, 32), dz.view(32, 32));
}

CryptoResult<KemEncapsulation> mlkem768_encaps_derand(BytesView ek, BytesView m) {
  if (m.size() != kMlKemSeedSize) return crypto_fail(CryptoErrc::InvalidLength, "ML-KEM randomness size");
  if (ek.size() != kMlKem768EncapsulationKeySize) {
    return crypto_fail(CryptoErrc::InvalidLength, "ML-KEM encapsulation key size");
  }
  if (!encapsulation_key_ok(ek)) return crypto_fail(CryptoErrc::InvalidKey, "ML-KEM encapsulation key");
  // (K, r) = G(m || H(ek))
  const Bytes h = sha3_256(ek);
  SecretBytes k_r(64);
  const BytesView g_in[] = {m, h};
  g_hash(g_in, k_r.data());
  Bytes ct(kMlKem768CiphertextSize);
  // The first half of k_r is the shared secret and the second half the encryption coins. Both
  // follow from m and the key, which is what makes the re-encryption in decapsulation possible.
  pke_encrypt(ek, m.data(), k_r.data() + 32, ct.data());
  return KemEncapsulation{SecretBytes::copy_of(k_r.view(0, 32)), std::move(ct)};
}

CryptoResult<KemEncapsulation> mlkem768_encaps(BytesView ek) {
  VY_TRY(auto m, random_secret(kMlKemSeedSize));
  return mlkem768_encaps_derand(ek, m.view());
}

CryptoResult<SecretBytes> mlkem768_decaps(BytesView dk, BytesView ct) {
  if (ct.size() != kMlKem768CiphertextSize) return crypto_fail(CryptoErrc::InvalidLength, "ML-KEM ciphertext size");
  if (dk.size() != kMlKem768DecapsulationKeySize) {
    return crypto_fail(CryptoErrc::InvalidLength, "ML-KEM decapsulation key size");
  }
  const BytesView ek = dk.subspan(kVecBytes, kMlKem768EncapsulationKeySize);
  const BytesView h = dk.subspan(kVecBytes + kMlKem768EncapsulationKeySize, 32);
  const BytesView z = dk.subspan(kVecBytes + kMlKem768EncapsulationKeySize + 32, 32);
  // Recomputes the stored hash of ek, so a damaged or wrongly assembled key is refused before it
  // is used.
  if (!constant_time_equal(sha3_256(ek), h)) return crypto_fail(CryptoErrc::InvalidKey, "ML-KEM decapsulation key");

  SecretBytes m(32);
  pke_decrypt(dk.data(), ct.data(), m.data());
  SecretBytes k_r(64);
  const BytesView g_in[] = {m.view(), h};
  g_hash(g_in, k_r.data());
  // K_bar = J(z || c)
  SecretBytes k_bar(32);
  const BytesView j_in[] = {z, ct};
  // Computed for each ciphertext, whether or not it turns out to be needed, so the work done does
  // not show the outcome.
  shake256_into(j_in, k_bar.span());
  Bytes ct2(kMlKem768CiphertextSize);
  pke_encrypt(ek, m.data(), k_r.data() + 32, ct2.data());

  // Constant-time choice between K' and K_bar.
  const std::uint8_t keep = static_cast<std::uint8_t>(0u - static_cast<unsigned>(constant_time_equal(ct, ct2)));
  SecretBytes key(32);
  for (std::size_t i = 0; i < 32; ++i) {
    key[i] = static_cast<std::uint8_t>((k_r[i] & keep) | (k_bar[i] & static_cast<std::uint8_t>(~keep)));
  }
  return key;
}

}  // namespace murmelo::e2e::crypto
