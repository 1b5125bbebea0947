/*
 * Times the cryptographic operations that MLS work is built from, each as a benchmark of its own,
 * so that a group figure can be set beside their sum. The register functions wrap a timing
 * function in a lambda holding its message size or suite index and hand it to the library through
 * one helper, which drops repeated names. The name functions build the strings used for
 * registering, and a caller uses the same ones to find a result. Registration has to come before
 * the benchmarks are run. Keys and messages are mostly prepared outside the timed loops, and a
 * failed check ends the program.
 */
#include "primitives.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "crypto/ed25519.h"
#include "crypto/hpke.h"
#include "crypto/kem.h"
#include "crypto/x25519.h"

namespace bench_mls {

namespace {

using namespace murmelo::e2e;

// Also used inside timed loops, so that a failing operation stops the run instead of being counted
// as a quick one.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark setup failed: %s\n", what);
    std::abort();
  }
}

std::vector<unsigned char> random_bytes(std::size_t n) {
  std::vector<unsigned char> b(n);
  // RAND_bytes returns 1 on success and takes its length as an int, so n has to fit one.
  check(RAND_bytes(b.data(), static_cast<int>(n)) == 1, "random");
  return b;
}

// Signing and checking as the program does them: libsodium behind the strict
// checks (crypto/ed25519), a signing key made ready once.
crypto::Ed25519Signer ed25519_signer() {
  const auto seed = random_bytes(32);
  auto signer = crypto::Ed25519Signer::from_seed(seed);
  check(signer.has_value(), "ed25519 key");
  return std::move(*signer);
}

void sign(benchmark::State& state, std::size_t bytes) {
  const auto signer = ed25519_signer();
  const auto m = random_bytes(bytes);
  for (auto _ : state) benchmark::DoNotOptimize(signer.sign(m));
  state.SetItemsProcessed(state.iterations());
}

// A check of a key taken from the wire: its raw bytes, nothing made ready.
void verify(benchmark::State& state, std::size_t bytes) {
  const auto signer = ed25519_signer();
  const auto m = random_bytes(bytes);
  const auto sig = signer.sign(m);
  const auto& pub = signer.public_key();
  // Testing the result also uses it, so the compiler cannot drop the call and no DoNotOptimize is
  // needed.
  for (auto _ : state) check(crypto::ed25519_verify(pub, m, sig), "verify");
  state.SetItemsProcessed(state.iterations());
}

// A fresh key pair: random private key, its public key computed (the seal's
// ephemeral key; libsodium's fixed-base table under it).
void x25519_keygen(benchmark::State& state) {
  for (auto _ : state) {
    // Drawn inside the loop on purpose: a fresh key pair needs new randomness, so its cost belongs
    // to the figure.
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
  // The peer's public key is computed before the loop, which leaves one scalar multiplication per
  // iteration to be timed.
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
  // Fetched once so that the provider lookup stays out of the loop. The fetch gives a reference
  // that EVP_MD_free releases at the end.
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
  // Room for the ciphertext, as long as the message in GCM, and the 16-byte tag behind it: for
  // 1280 bytes the tag takes offsets 1280 to 1295.
  std::vector<unsigned char> out(bytes + 16);
  for (auto _ : state) {
    int len = 0;
    // Passing the key each time puts the AES key setup and the nonce setup into the figure, as for
    // a message with a key of its own. It also resets the context, which is reused after its final
    // call.
    check(EVP_EncryptInit_ex2(ctx, c, key.data(), nonce.data(), nullptr) == 1, "gcm init");
    // A null output buffer marks this input as associated data, which GCM must be given before any
    // plaintext.
    check(EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1, "gcm aad");
    check(EVP_EncryptUpdate(ctx, out.data(), &len, m.data(), static_cast<int>(m.size())) == 1, "gcm");
    // Adds no bytes in GCM, but it completes the tag, so it has to come before the tag is read.
    check(EVP_EncryptFinal_ex(ctx, out.data() + len, &len) == 1, "gcm final");
    check(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + bytes) == 1, "gcm tag");
    benchmark::DoNotOptimize(out);
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(c);
  state.SetItemsProcessed(state.iterations());
}

// Index 0 gives X25519 and any other value X-Wing; the KDF and the AEAD are the same for both.
crypto::HpkeSuite hpke_suite(int suite_index) {
  const auto kem = suite_index == 0 ? crypto::KemId::DhKemX25519Sha256 : crypto::KemId::XWing;
  return {kem, crypto::KdfId::HkdfSha256, crypto::AeadId::Aes128Gcm};
}

// Registered for suites other than 0 only; suite 0 is timed by x25519_keygen instead.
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
  // Has to stay the first member, because the constructor reads suite.kem to generate key.
  crypto::HpkeSuite suite;
  crypto::KemKeyPair key;
  crypto::Bytes info, plaintext;
  HpkeCase(int suite_index, std::size_t info_bytes)
      : suite(hpke_suite(suite_index)), key(*crypto::kem_generate_key_pair(suite.kem)), info(info_bytes, 1),
        plaintext(32, 7) {}
  // Each call makes a new ephemeral key, so its key generation is part of every seal timed.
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
  // Sealed once before the loop; opening needs the same info and the same empty associated data.
  const auto ct = c.seal();
  // As TreeKEM and a Welcome open: the recipient's public key is at hand.
  const crypto::HpkeRecipientKey key{c.key.private_key.view(), c.key.public_key};
  for (auto _ : state) {
    auto back = crypto::hpke_open_base(c.suite, ct.enc, key, c.info, {}, ct.ciphertext);
    check(back.has_value(), "open");
    benchmark::DoNotOptimize(back);
  }
  state.SetItemsProcessed(state.iterations());
}

// Each name is registered once, however many figures ask for it.
bool first(const std::string& name) {
  // Lives as long as the program, so it covers all registrations. If two signed contents are both
  // 300 bytes long, the second sign_name(300) is refused and the benchmark runs once under that
  // name.
  static std::set<std::string> seen;
  return seen.insert(name).second;
}

template <class F>
void add(const std::string& name, F f) {
  // The callable is moved into the library and run later, after the registering function has
  // returned, so the lambdas below capture their sizes by value.
  if (first(name)) benchmark::RegisterBenchmark(name.c_str(), std::move(f))->Unit(benchmark::kMicrosecond);
}

}  // namespace

// These strings are lookup keys as well as labels: 300 bytes gives Prim_Ed25519Sign/bytes:300.
// Building them in one place keeps registration and lookup in step.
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
  // Suite 0 is split into its curve operations, so that a seal can be set against one key
  // generation plus one Diffie-Hellman, and an open against the Diffie-Hellman alone.
  if (s == 0) {
    add(hpke_keygen_name(s), [](benchmark::State& st) { x25519_keygen(st); });
    add(x25519_dh_name(), [](benchmark::State& st) { x25519_dh(st); });
  } else {
    add(hpke_keygen_name(s), [s](benchmark::State& st) { hpke_keygen(st, s); });
  }
  // The info size is not part of the name, so a second call for the same suite with another size
  // adds nothing and the first size stays.
  add(hpke_seal_name(s), [s, info_bytes](benchmark::State& st) { hpke_seal(st, s, info_bytes); });
  add(hpke_open_name(s), [s, info_bytes](benchmark::State& st) { hpke_open(st, s, info_bytes); });
}

}  // namespace bench_mls
