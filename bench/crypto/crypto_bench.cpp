// Key generation and HPKE seal/open per second for both cipher suites' KEMs, and
// the ML-KEM-768 and Ed25519 operations under them. Figures only; never a test.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "crypto/aead.h"
#include "crypto/ed25519.h"
#include "crypto/hkdf.h"
#include "crypto/mlkem.h"
#include "crypto/suite.h"

namespace murmelo::e2e::crypto {
namespace {

// Both suites are looked up once, on the first call, and live until the process ends, so the
// returned reference stays valid for a whole run. It reads range(0), so a benchmark that calls it
// has to be registered with an Arg; a value other than kSuiteX25519 selects the hybrid suite.
const CipherSuite& suite_of(const benchmark::State& state) {
  static const CipherSuite classic = *CipherSuite::by_id(kSuiteX25519);
  static const CipherSuite hybrid = *CipherSuite::by_id(kSuiteXWing);
  return state.range(0) == kSuiteX25519 ? classic : hybrid;
}

// Unwraps a result or throws, so that a failed operation ends the run instead of being counted as
// a fast one. r is taken by value, which lets the value be moved out rather than copied. The check
// runs inside the timed loops, too.
template <class T>
T must(CryptoResult<T> r) {
  if (!r) throw std::runtime_error(r.error().message());
  return std::move(*r);
}

void BM_HpkeKeyGeneration(benchmark::State& state) {
  const auto& suite = suite_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(must(suite.hpke_generate_key_pair()));
  // One operation per iteration, so the reported items per second are operations per second.
  state.SetItemsProcessed(state.iterations());
}

const Bytes kInfo = {'b', 'e', 'n', 'c', 'h'};
const Bytes kPlaintext(64, 0x42);  // about a GroupSecrets or path secret

// The key pair is made before the loop, so only sealing is timed.
void BM_HpkeSeal(benchmark::State& state) {
  const auto& suite = suite_of(state);
  const auto key = must(suite.hpke_generate_key_pair());
  for (auto _ : state) benchmark::DoNotOptimize(must(suite.hpke_seal(key.public_key, kInfo, {}, kPlaintext)));
  state.SetItemsProcessed(state.iterations());
}

void BM_HpkeOpen(benchmark::State& state) {
  const auto& suite = suite_of(state);
  const auto key = must(suite.hpke_generate_key_pair());
  // Opening has to repeat the kInfo and the empty third argument used here; with others the
  // authentication fails and must throws.
  const auto sealed = must(suite.hpke_seal(key.public_key, kInfo, {}, kPlaintext));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        must(suite.hpke_open(sealed.enc, key.private_key.view(), kInfo, {}, sealed.ciphertext)));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MlKem768KeyGen(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(must(mlkem768_generate()));
  state.SetItemsProcessed(state.iterations());
}

void BM_MlKem768Encaps(benchmark::State& state) {
  const auto key = must(mlkem768_generate());
  for (auto _ : state) benchmark::DoNotOptimize(must(mlkem768_encaps(key.encapsulation_key)));
  state.SetItemsProcessed(state.iterations());
}

// One encapsulation is made up front and decapsulated again in each iteration, which keeps key
// generation and encapsulation out of the figure.
void BM_MlKem768Decaps(benchmark::State& state) {
  const auto key = must(mlkem768_generate());
  const auto enc = must(mlkem768_encaps(key.encapsulation_key));
  for (auto _ : state) benchmark::DoNotOptimize(must(mlkem768_decaps(key.decapsulation_key.view(), enc.enc)));
  state.SetItemsProcessed(state.iterations());
}

void BM_Ed25519Sign(benchmark::State& state) {
  const auto key = must(ed25519_generate());
  for (auto _ : state) benchmark::DoNotOptimize(must(ed25519_sign(key.private_key.view(), kPlaintext)));
  state.SetItemsProcessed(state.iterations());
}

void BM_Ed25519Verify(benchmark::State& state) {
  const auto key = must(ed25519_generate());
  // Signed once over the same kPlaintext that the loop verifies.
  const auto sig = must(ed25519_sign(key.private_key.view(), kPlaintext));
  for (auto _ : state) benchmark::DoNotOptimize(ed25519_verify(key.public_key, kPlaintext, sig));
  state.SetItemsProcessed(state.iterations());
}

// One step of the secret tree's ratchet: a 32-byte HKDF-Expand.
void BM_HkdfExpand32(benchmark::State& state) {
  // The 32-byte output is exactly one SHA-256 block of HKDF, so each iteration costs a single HMAC
  // pass; asking for 33 bytes would take two.
  const SecretBytes prk(32);
  const Bytes info(40, 1);
  for (auto _ : state) benchmark::DoNotOptimize(must(hkdf_expand(HashAlg::Sha256, prk.view(), info, 32)));
  state.SetItemsProcessed(state.iterations());
}

void BM_Aes128GcmSeal1KiB(benchmark::State& state) {
  // Parentheses give a length and a fill byte: 16 key bytes of value 3, where braces would make a
  // two-byte key. Repeating one nonce under one key suits a timing loop only; GCM needs a fresh
  // nonce for each real message.
  const Bytes key(16, 3), nonce(12, 4), pt(1024, 5);
  for (auto _ : state) benchmark::DoNotOptimize(must(aead_seal(AeadAlg::Aes128Gcm, key, nonce, {}, pt)));
  // Counts seals, not bytes: multiply the rate by 1024 for bytes per second.
  state.SetItemsProcessed(state.iterations());
}

// Argument: the cipher suite number (1 or 16).
BENCHMARK(BM_HpkeKeyGeneration)->Arg(kSuiteX25519)->Arg(kSuiteXWing);
BENCHMARK(BM_HpkeSeal)->Arg(kSuiteX25519)->Arg(kSuiteXWing);
BENCHMARK(BM_HpkeOpen)->Arg(kSuiteX25519)->Arg(kSuiteXWing);
BENCHMARK(BM_MlKem768KeyGen);
BENCHMARK(BM_MlKem768Encaps);
BENCHMARK(BM_MlKem768Decaps);
BENCHMARK(BM_Ed25519Sign);
BENCHMARK(BM_Ed25519Verify);
BENCHMARK(BM_HkdfExpand32);
BENCHMARK(BM_Aes128GcmSeal1KiB);

}  // namespace
}  // namespace murmelo::e2e::crypto

BENCHMARK_MAIN();
