#include "primitives.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "crypto/hpke.h"
#include "crypto/kem.h"
#include "crypto/x25519.h"

namespace bench_mls {

namespace {

using namespace murmelo::e2e;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark setup failed: %s\n", what);
    std::abort();
  }
}

struct Pkey {
  EVP_PKEY* p = nullptr;
  Pkey() = default;
  explicit Pkey(EVP_PKEY* k) : p(k) {}
  Pkey(Pkey&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  Pkey(const Pkey&) = delete;
  Pkey& operator=(const Pkey&) = delete;
  ~Pkey() { EVP_PKEY_free(p); }
};

struct MdCtx {
  EVP_MD_CTX* p = EVP_MD_CTX_new();
  MdCtx(const MdCtx&) = delete;
  MdCtx& operator=(const MdCtx&) = delete;
  MdCtx() = default;
  ~MdCtx() { EVP_MD_CTX_free(p); }
};

std::vector<unsigned char> random_bytes(std::size_t n) {
  std::vector<unsigned char> b(n);
  check(RAND_bytes(b.data(), static_cast<int>(n)) == 1, "random");
  return b;
}

Pkey ed25519_key() {
  const auto seed = random_bytes(32);
  Pkey k(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  check(k.p != nullptr, "ed25519 key");
  return k;
}

std::vector<unsigned char> ed25519_sign(EVP_PKEY* key, EVP_MD_CTX* ctx, const std::vector<unsigned char>& m) {
  std::vector<unsigned char> sig(64);
  std::size_t len = sig.size();
  check(EVP_DigestSignInit_ex(ctx, nullptr, nullptr, nullptr, nullptr, key, nullptr) == 1, "sign init");
  check(EVP_DigestSign(ctx, sig.data(), &len, m.data(), m.size()) == 1, "sign");
  return sig;
}

// Signing with a key made ready once.
void sign(benchmark::State& state, std::size_t bytes) {
  Pkey key = ed25519_key();
  MdCtx ctx;
  const auto m = random_bytes(bytes);
  for (auto _ : state) benchmark::DoNotOptimize(ed25519_sign(key.p, ctx.p, m));
  state.SetItemsProcessed(state.iterations());
}

// A check as a joiner makes it: the key read from its raw bytes, then verified.
void verify(benchmark::State& state, std::size_t bytes) {
  Pkey key = ed25519_key();
  MdCtx ctx;
  const auto m = random_bytes(bytes);
  const auto sig = ed25519_sign(key.p, ctx.p, m);
  std::vector<unsigned char> pub(32);
  std::size_t len = pub.size();
  check(EVP_PKEY_get_raw_public_key(key.p, pub.data(), &len) == 1, "public key");
  for (auto _ : state) {
    Pkey k(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub.data(), pub.size()));
    check(EVP_DigestVerifyInit_ex(ctx.p, nullptr, nullptr, nullptr, nullptr, k.p, nullptr) == 1, "verify init");
    const bool ok = EVP_DigestVerify(ctx.p, sig.data(), sig.size(), m.data(), m.size()) == 1;
    check(ok, "verify");
  }
  state.SetItemsProcessed(state.iterations());
}

// A fresh key pair: random private key, its public key computed (the seal's
// ephemeral key; libsodium's fixed-base table under it).
void x25519_keygen(benchmark::State& state) {
  for (auto _ : state) {
    const auto sk = random_bytes(32);
    auto pub = crypto::x25519_public_key(sk);
    check(pub.has_value(), "x25519 key");
    benchmark::DoNotOptimize(pub);
  }
  state.SetItemsProcessed(state.iterations());
}

// One Diffie-Hellman with keys as raw bytes, as a KEM does it (libsodium's ladder).
void x25519_dh(benchmark::State& state) {
  const auto sk = random_bytes(32), peer_sk = random_bytes(32);
  const auto peer = crypto::x25519_public_key(peer_sk);
  check(peer.has_value(), "x25519 peer");
  for (auto _ : state) {
    auto shared = crypto::x25519(sk, *peer);
    check(shared.has_value(), "x25519");
    benchmark::DoNotOptimize(shared);
  }
  state.SetItemsProcessed(state.iterations());
}

void sha256(benchmark::State& state, std::size_t bytes) {
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
  check(md != nullptr, "sha256");
  const auto m = random_bytes(bytes);
  unsigned char out[32];
  for (auto _ : state) {
    check(EVP_Digest(m.data(), m.size(), out, nullptr, md, nullptr) == 1, "digest");
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_free(md);
  state.SetItemsProcessed(state.iterations());
}

void aead(benchmark::State& state, std::size_t bytes) {
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  check(c != nullptr && ctx != nullptr, "aes-gcm");
  const auto key = random_bytes(16), nonce = random_bytes(12), aad = random_bytes(80), m = random_bytes(bytes);
  std::vector<unsigned char> out(bytes + 16);
  for (auto _ : state) {
    int len = 0;
    check(EVP_EncryptInit_ex2(ctx, c, key.data(), nonce.data(), nullptr) == 1, "gcm init");
    check(EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1, "gcm aad");
    check(EVP_EncryptUpdate(ctx, out.data(), &len, m.data(), static_cast<int>(m.size())) == 1, "gcm");
    check(EVP_EncryptFinal_ex(ctx, out.data() + len, &len) == 1, "gcm final");
    check(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + bytes) == 1, "gcm tag");
    benchmark::DoNotOptimize(out);
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(c);
  state.SetItemsProcessed(state.iterations());
}

crypto::HpkeSuite hpke_suite(int suite_index) {
  const auto kem = suite_index == 0 ? crypto::KemId::DhKemX25519Sha256 : crypto::KemId::XWing;
  return {kem, crypto::KdfId::HkdfSha256, crypto::AeadId::Aes128Gcm};
}

void hpke_keygen(benchmark::State& state, int suite_index) {
  const auto kem = hpke_suite(suite_index).kem;
  for (auto _ : state) {
    auto kp = crypto::kem_generate_key_pair(kem);
    check(kp.has_value(), "keygen");
    benchmark::DoNotOptimize(kp);
  }
  state.SetItemsProcessed(state.iterations());
}

// A recipient key and a path secret's worth of plaintext with TreeKEM's info.
struct HpkeCase {
  crypto::HpkeSuite suite;
  crypto::KemKeyPair key;
  crypto::Bytes info, plaintext;
  HpkeCase(int suite_index, std::size_t info_bytes)
      : suite(hpke_suite(suite_index)), key(*crypto::kem_generate_key_pair(suite.kem)), info(info_bytes, 1),
        plaintext(32, 7) {}
  [[nodiscard]] crypto::HpkeCiphertext seal() const {
    auto ct = crypto::hpke_seal_base(suite, key.public_key, info, {}, plaintext);
    check(ct.has_value(), "seal");
    return std::move(*ct);
  }
};

void hpke_seal(benchmark::State& state, int suite_index, std::size_t info_bytes) {
  const HpkeCase c(suite_index, info_bytes);
  for (auto _ : state) benchmark::DoNotOptimize(c.seal());
  state.SetItemsProcessed(state.iterations());
}

void hpke_open(benchmark::State& state, int suite_index, std::size_t info_bytes) {
  const HpkeCase c(suite_index, info_bytes);
  const auto ct = c.seal();
  for (auto _ : state) {
    auto back = crypto::hpke_open_base(c.suite, ct.enc, c.key.private_key.view(), c.info, {}, ct.ciphertext);
    check(back.has_value(), "open");
    benchmark::DoNotOptimize(back);
  }
  state.SetItemsProcessed(state.iterations());
}

// Each name is registered once, however many figures ask for it.
bool first(const std::string& name) {
  static std::set<std::string> seen;
  return seen.insert(name).second;
}

template <class F>
void add(const std::string& name, F f) {
  if (first(name)) benchmark::RegisterBenchmark(name.c_str(), std::move(f))->Unit(benchmark::kMicrosecond);
}

}  // namespace

std::string sign_name(std::size_t bytes) { return "Prim_Ed25519Sign/bytes:" + std::to_string(bytes); }
std::string verify_name(std::size_t bytes) { return "Prim_Ed25519Verify/bytes:" + std::to_string(bytes); }
std::string sha256_name(std::size_t bytes) { return "Prim_Sha256/bytes:" + std::to_string(bytes); }
std::string aead_name(std::size_t bytes) { return "Prim_Aes128GcmSeal/bytes:" + std::to_string(bytes); }
std::string hpke_keygen_name(int s) {
  return s == 0 ? std::string("Prim_X25519KeyGen") : "Prim_HpkeKeyGen/suite_index:" + std::to_string(s);
}
std::string x25519_dh_name() { return "Prim_X25519Dh"; }
std::string hpke_seal_name(int s) { return "Prim_HpkeSeal/suite_index:" + std::to_string(s); }
std::string hpke_open_name(int s) { return "Prim_HpkeOpen/suite_index:" + std::to_string(s); }

void register_sign(std::size_t bytes) {
  add(sign_name(bytes), [bytes](benchmark::State& st) { sign(st, bytes); });
}
void register_verify(std::size_t bytes) {
  add(verify_name(bytes), [bytes](benchmark::State& st) { verify(st, bytes); });
}
void register_sha256(std::size_t bytes) {
  add(sha256_name(bytes), [bytes](benchmark::State& st) { sha256(st, bytes); });
}
void register_aead(std::size_t bytes) {
  add(aead_name(bytes), [bytes](benchmark::State& st) { aead(st, bytes); });
}
void register_hpke(int s, std::size_t info_bytes) {
  if (s == 0) {
    add(hpke_keygen_name(s), [](benchmark::State& st) { x25519_keygen(st); });
    add(x25519_dh_name(), [](benchmark::State& st) { x25519_dh(st); });
  } else {
    add(hpke_keygen_name(s), [s](benchmark::State& st) { hpke_keygen(st, s); });
  }
  add(hpke_seal_name(s), [s, info_bytes](benchmark::State& st) { hpke_seal(st, s, info_bytes); });
  add(hpke_open_name(s), [s, info_bytes](benchmark::State& st) { hpke_open(st, s, info_bytes); });
}

}  // namespace bench_mls
