/*
 * Runs hashes, extendable-output functions and HMAC on OpenSSL's EVP digest interface. The
 * algorithms are fetched once into a shared table and looked up by HashAlg. One-shot calls push
 * their parts through digest_parts on a fresh context, while Hasher holds one context from
 * construction until finish. The two size tables fix the output lengths and the HMAC padding, so
 * they must agree with the digests that md_of returns. Errors go to internal_fault rather than
 * back to the caller as a result.
 */
#include "crypto/hash.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <utility>

#include "crypto/error.h"

namespace murmelo::e2e::crypto {

namespace {

// Explicit fetches, done once: implicit fetching on every call is slow in OpenSSL 3.
struct Digests {
  EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
  EVP_MD* sha384 = EVP_MD_fetch(nullptr, "SHA2-384", nullptr);
  EVP_MD* sha512 = EVP_MD_fetch(nullptr, "SHA2-512", nullptr);
  EVP_MD* sha3_256 = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
  EVP_MD* sha3_512 = EVP_MD_fetch(nullptr, "SHA3-512", nullptr);
  EVP_MD* shake128 = EVP_MD_fetch(nullptr, "SHAKE-128", nullptr);
  EVP_MD* shake256 = EVP_MD_fetch(nullptr, "SHAKE-256", nullptr);
};

// The function-local static is built on the first call, and C++ makes that initialisation
// thread-safe. The fetched digests stay alive for the rest of the process, so the pointers handed
// out by md_of stay valid.
const Digests& digests() {
  static const Digests d;
  return d;
}

// The null check after the switch covers two cases at once: a fetch that failed, for instance
// because no provider offers the algorithm, and an enum value outside the listed ones.
const EVP_MD* md_of(HashAlg alg) {
  const auto& d = digests();
  const EVP_MD* md = nullptr;
  switch (alg) {
    case HashAlg::Sha256: md = d.sha256; break;
    case HashAlg::Sha384: md = d.sha384; break;
    case HashAlg::Sha512: md = d.sha512; break;
    case HashAlg::Sha3_256: md = d.sha3_256; break;
    case HashAlg::Sha3_512: md = d.sha3_512; break;
  }
  if (md == nullptr) internal_fault("digest not available");
  return md;
}

// Owns one OpenSSL context. Copying is deleted because two owners would free the same pointer
// twice.
struct MdCtx {
  EVP_MD_CTX* p = EVP_MD_CTX_new();
  MdCtx() {
    if (p == nullptr) internal_fault("out of memory");
  }
  ~MdCtx() { EVP_MD_CTX_free(p); }
  MdCtx(const MdCtx&) = delete;
  MdCtx& operator=(const MdCtx&) = delete;
};

// Feeds the parts as one stream, so {"ab", "c"} and {"a", "bc"} give the same digest. A caller
// that needs the boundaries to count must encode them in the parts.
void digest_parts(const EVP_MD* md, std::span<const BytesView> parts, std::span<std::uint8_t> out, bool xof) {
  MdCtx ctx;
  if (EVP_DigestInit_ex(ctx.p, md, nullptr) != 1) internal_fault("digest init");
  for (const auto& part : parts) {
    // An empty view may carry a null pointer, so empty parts are skipped; they would not change
    // the digest anyway.
    if (!part.empty() && EVP_DigestUpdate(ctx.p, part.data(), part.size()) != 1) internal_fault("digest update");
  }
  if (xof) {
    if (EVP_DigestFinalXOF(ctx.p, out.data(), out.size()) != 1) internal_fault("xof final");
  } else {
    unsigned int len = 0;
    // The final call writes the digest's full length without being told how large out is, so
    // callers match the size beforehand, as hash_into does.
    if (EVP_DigestFinal_ex(ctx.p, out.data(), &len) != 1 || len != out.size()) internal_fault("digest final");
  }
}

}  // namespace

std::size_t hash_size(HashAlg alg) {
  switch (alg) {
    case HashAlg::Sha256: return 32;
    case HashAlg::Sha384: return 48;
    case HashAlg::Sha512: return 64;
    case HashAlg::Sha3_256: return 32;
    case HashAlg::Sha3_512: return 64;
  }
  return 0;
}

// For SHA-3 the block is the sponge rate, 200 minus twice the digest size: 200 - 64 = 136 and 200
// - 128 = 72. SHA-384 shares the 128-byte block of SHA-512.
std::size_t hash_block_size(HashAlg alg) {
  switch (alg) {
    case HashAlg::Sha256: return 64;
    case HashAlg::Sha384: return 128;
    case HashAlg::Sha512: return 128;
    case HashAlg::Sha3_256: return 136;
    case HashAlg::Sha3_512: return 72;
  }
  return 0;
}

void hash_into(HashAlg alg, std::span<const BytesView> parts, std::span<std::uint8_t> out) {
  // Checked before hashing, because the final step writes hash_size(alg) bytes regardless of the
  // span.
  if (out.size() != hash_size(alg)) internal_fault("hash output size");
  digest_parts(md_of(alg), parts, out, false);
}

Bytes hash(HashAlg alg, BytesView data) {
  Bytes out(hash_size(alg));
  const BytesView parts[] = {data};
  hash_into(alg, parts, out);
  return out;
}

struct Hasher::Ctx {
  MdCtx md;
};

Hasher::Hasher(HashAlg alg) : ctx_(new Ctx), alg_(alg) {
  if (EVP_DigestInit_ex(ctx_->md.p, md_of(alg), nullptr) != 1) internal_fault("digest init");
}
// The source is left with a null context, so a later update or finish on it ends in the same fault
// as use after finish.
Hasher::Hasher(Hasher&& o) noexcept : ctx_(std::exchange(o.ctx_, nullptr)), alg_(o.alg_) {}
Hasher& Hasher::operator=(Hasher&& o) noexcept {
  // Without this test a self-move would free the context it is about to keep.
  if (this != &o) {
    delete ctx_;
    ctx_ = std::exchange(o.ctx_, nullptr);
    alg_ = o.alg_;
  }
  return *this;
}
Hasher::~Hasher() { delete ctx_; }

Hasher& Hasher::update(BytesView data) {
  if (ctx_ == nullptr) internal_fault("hasher used after finish");
  if (!data.empty() && EVP_DigestUpdate(ctx_->md.p, data.data(), data.size()) != 1) internal_fault("digest update");
  return *this;
}

Bytes Hasher::finish() {
  if (ctx_ == nullptr) internal_fault("hasher used after finish");
  Bytes out(hash_size(alg_));
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx_->md.p, out.data(), &len) != 1) internal_fault("digest final");
  // Frees the context and clears the pointer in one step, so a second finish or a late update is
  // caught by the null check and the destructor deletes nothing.
  delete std::exchange(ctx_, nullptr);
  return out;
}

// SHAKE has no HashAlg value and so bypasses md_of, which is why the null check is repeated here.
// The output length is whatever size out has.
void shake128_into(std::span<const BytesView> parts, std::span<std::uint8_t> out) {
  if (digests().shake128 == nullptr) internal_fault("SHAKE-128 not available");
  digest_parts(digests().shake128, parts, out, true);
}

void shake256_into(std::span<const BytesView> parts, std::span<std::uint8_t> out) {
  if (digests().shake256 == nullptr) internal_fault("SHAKE-256 not available");
  digest_parts(digests().shake256, parts, out, true);
}

Bytes shake128(BytesView data, std::size_t out_len) {
  Bytes out(out_len);
  const BytesView parts[] = {data};
  shake128_into(parts, out);
  return out;
}

Bytes shake256(BytesView data, std::size_t out_len) {
  Bytes out(out_len);
  const BytesView parts[] = {data};
  shake256_into(parts, out);
  return out;
}

// HMAC (RFC 2104) over the digests above. OpenSSL's EVP_MAC does the same
// work behind a parameter layer and three context copies per call, which
// costs more than the hashing for the short inputs of a key schedule.
void hmac_into(HashAlg alg, BytesView key, std::span<const BytesView> parts, std::span<std::uint8_t> out) {
  const std::size_t n = hash_size(alg);
  if (out.size() != n) internal_fault("hmac output size");
  const EVP_MD* md = md_of(alg);
  const std::size_t block = hash_block_size(alg);
  // K0: the key, hashed first when longer than a block, zero-padded; then
  // XORed with ipad, later turned into K0 ^ opad.
  std::array<std::uint8_t, 144> pad{};
  std::array<std::uint8_t, 64> inner{};
  // The buffers hold the largest values of the tables, a 136-byte block and a 64-byte digest; this
  // guards them if a hash with a larger block is added.
  if (block > pad.size() || n > inner.size()) internal_fault("hmac block size");
  // With SHA-256 a 64-byte key is copied as it is, while a 65-byte key is replaced by its 32-byte
  // digest followed by 32 zero bytes.
  if (key.size() > block) {
    const BytesView key_parts[] = {key};
    digest_parts(md, key_parts, std::span(pad.data(), n), false);
  } else if (!key.empty()) {
    std::memcpy(pad.data(), key.data(), key.size());
  }
  for (std::size_t i = 0; i < block; ++i) pad[i] ^= 0x36;
  MdCtx ctx;
  if (EVP_DigestInit_ex(ctx.p, md, nullptr) != 1 || EVP_DigestUpdate(ctx.p, pad.data(), block) != 1) {
    internal_fault("hmac init");
  }
  for (const auto& part : parts) {
    if (!part.empty() && EVP_DigestUpdate(ctx.p, part.data(), part.size()) != 1) internal_fault("hmac update");
  }
  unsigned int len = 0;
  // The parts are fully read before out is first written. hkdf_expand depends on this, since it
  // passes its previous block as input and the same memory as output.
  if (EVP_DigestFinal_ex(ctx.p, inner.data(), &len) != 1 || len != n) internal_fault("hmac inner");
  // Flips the pad in place without needing the key again: (k ^ 0x36) ^ (0x36 ^ 0x5c) = k ^ 0x5c.
  for (std::size_t i = 0; i < block; ++i) pad[i] ^= 0x36 ^ 0x5c;
  if (EVP_DigestInit_ex(ctx.p, md, nullptr) != 1 || EVP_DigestUpdate(ctx.p, pad.data(), block) != 1 ||
      EVP_DigestUpdate(ctx.p, inner.data(), n) != 1 || EVP_DigestFinal_ex(ctx.p, out.data(), &len) != 1 ||
      len != n) {
    internal_fault("hmac outer");
  }
  // The pad still gives away the key by a simple XOR, so it is wiped along with the inner digest.
  secure_zero(pad);
  secure_zero(inner);
}

Bytes hmac(HashAlg alg, BytesView key, BytesView data) {
  Bytes out(hash_size(alg));
  const BytesView parts[] = {data};
  hmac_into(alg, key, parts, out);
  return out;
}

}  // namespace murmelo::e2e::crypto
