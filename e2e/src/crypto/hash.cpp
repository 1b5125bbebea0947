#include "crypto/hash.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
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
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
};

const Digests& digests() {
  static const Digests d;
  return d;
}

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

const char* md_name(HashAlg alg) {
  switch (alg) {
    case HashAlg::Sha256: return "SHA2-256";
    case HashAlg::Sha384: return "SHA2-384";
    case HashAlg::Sha512: return "SHA2-512";
    case HashAlg::Sha3_256: return "SHA3-256";
    case HashAlg::Sha3_512: return "SHA3-512";
  }
  return "SHA2-256";
}

struct MdCtx {
  EVP_MD_CTX* p = EVP_MD_CTX_new();
  MdCtx() {
    if (p == nullptr) internal_fault("out of memory");
  }
  ~MdCtx() { EVP_MD_CTX_free(p); }
  MdCtx(const MdCtx&) = delete;
  MdCtx& operator=(const MdCtx&) = delete;
};

void digest_parts(const EVP_MD* md, std::span<const BytesView> parts, std::span<std::uint8_t> out, bool xof) {
  MdCtx ctx;
  if (EVP_DigestInit_ex(ctx.p, md, nullptr) != 1) internal_fault("digest init");
  for (const auto& part : parts) {
    if (!part.empty() && EVP_DigestUpdate(ctx.p, part.data(), part.size()) != 1) internal_fault("digest update");
  }
  if (xof) {
    if (EVP_DigestFinalXOF(ctx.p, out.data(), out.size()) != 1) internal_fault("xof final");
  } else {
    unsigned int len = 0;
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
Hasher::Hasher(Hasher&& o) noexcept : ctx_(std::exchange(o.ctx_, nullptr)), alg_(o.alg_) {}
Hasher& Hasher::operator=(Hasher&& o) noexcept {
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
  delete std::exchange(ctx_, nullptr);
  return out;
}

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

namespace {

// One HMAC context per hash with its digest already set; each call duplicates it,
// which skips fetching the digest by name every time. The templates are never
// changed after they are built, so threads may duplicate them at once.
struct HmacTemplates {
  EVP_MAC_CTX* by_alg[5] = {};
  HmacTemplates() {
    EVP_MAC* mac = digests().hmac;
    if (mac == nullptr) return;
    for (int i = 0; i < 5; ++i) {
      EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
      OSSL_PARAM params[] = {
          OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST,
                                           const_cast<char*>(md_name(static_cast<HashAlg>(i))), 0),
          OSSL_PARAM_construct_end(),
      };
      if (ctx != nullptr && EVP_MAC_CTX_set_params(ctx, params) == 1) {
        by_alg[i] = ctx;
      } else {
        EVP_MAC_CTX_free(ctx);
      }
    }
  }
};

const EVP_MAC_CTX* hmac_template(HashAlg alg) {
  static const HmacTemplates t;
  const EVP_MAC_CTX* ctx = t.by_alg[static_cast<int>(alg)];
  if (ctx == nullptr) internal_fault("HMAC not available");
  return ctx;
}

}  // namespace

void hmac_into(HashAlg alg, BytesView key, std::span<const BytesView> parts, std::span<std::uint8_t> out) {
  if (out.size() != hash_size(alg)) internal_fault("hmac output size");
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_dup(hmac_template(alg));
  if (ctx == nullptr) internal_fault("out of memory");
  // An empty key is legal in HMAC (it is the all-zero block); OpenSSL wants a
  // non-null pointer for it.
  static const std::uint8_t empty_key = 0;
  const std::uint8_t* k = key.empty() ? &empty_key : key.data();
  bool ok = EVP_MAC_init(ctx, k, key.size(), nullptr) == 1;
  for (const auto& part : parts) {
    if (ok && !part.empty()) ok = EVP_MAC_update(ctx, part.data(), part.size()) == 1;
  }
  std::size_t len = 0;
  if (ok) ok = EVP_MAC_final(ctx, out.data(), &len, out.size()) == 1 && len == out.size();
  EVP_MAC_CTX_free(ctx);
  if (!ok) internal_fault("hmac");
}

Bytes hmac(HashAlg alg, BytesView key, BytesView data) {
  Bytes out(hash_size(alg));
  const BytesView parts[] = {data};
  hmac_into(alg, key, parts, out);
  return out;
}

}  // namespace murmelo::e2e::crypto
