// MLS throughput for both cipher suites: HPKE and signature key generation, labelled HPKE
// seal and open, and PrivateMessage protect and unprotect of 1 KiB of
// application data. Items per second is the figure to read.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "mls/cipher_suite.h"
#include "mls/message_protection.h"

namespace {

using namespace murmelo::e2e::mls;

// The position in this array is the suite_index argument of every benchmark below: 0 picks X25519,
// 1 the ML-KEM-768 hybrid. Reordering it would swap the rows under unchanged names.
constexpr CipherSuiteId kSuites[] = {CipherSuiteId::MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519,
                                     CipherSuiteId::MLS_128_MLKEM768X25519_AES128GCM_SHA256_Ed25519};

// Called ahead of each timed loop, so the lookup costs the figures nothing. A suite that cannot be
// had ends the whole program.
CipherSuite suite(const benchmark::State& state) {
  auto cs = CipherSuite::get(kSuites[state.range(0)]);
  if (!cs) std::abort();
  return *cs;
}

void BM_HpkeKeyGeneration(benchmark::State& state) {
  const auto cs = suite(state);
  for (auto _ : state) {
    auto kp = cs.generate_hpke_key_pair();
    benchmark::DoNotOptimize(kp);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SignatureKeyGeneration(benchmark::State& state) {
  const auto cs = suite(state);
  for (auto _ : state) {
    auto kp = cs.generate_signature_key_pair();
    benchmark::DoNotOptimize(kp);
  }
  state.SetItemsProcessed(state.iterations());
}

// A path secret's worth of plaintext, as TreeKEM seals it.
void BM_HpkeSeal(benchmark::State& state) {
  const auto cs = suite(state);
  auto kp = *cs.generate_hpke_key_pair();
  const Bytes pt(32, 7), ctx(64, 1);
  for (auto _ : state) {
    auto ct = encrypt_with_label(cs, kp.public_key, "UpdatePathNode", ctx, pt);
    benchmark::DoNotOptimize(ct);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_HpkeOpen(benchmark::State& state) {
  const auto cs = suite(state);
  auto kp = *cs.generate_hpke_key_pair();
  const Bytes pt(32, 7), ctx(64, 1);
  // Sealed once, untimed, and opened again in every iteration, which works because HPKE's
  // single-shot opening keeps no state. The label and context are bound into the encryption, so
  // both calls must pass the same ones.
  const auto ct = *encrypt_with_label(cs, kp.public_key, "UpdatePathNode", ctx, pt);
  for (auto _ : state) {
    auto back = decrypt_with_label(cs, kp.private_key.view(), "UpdatePathNode", ctx, ct);
    benchmark::DoNotOptimize(back);
  }
  state.SetItemsProcessed(state.iterations());
}

// What a sender and a receiver share, with fixed secrets in place of a key schedule and no ratchet
// tree behind it. Members are initialised in declaration order: keys has to stay above signer,
// which is built from its private key.
struct Group {
  CipherSuite cs;
  GroupContext ctx;
  SignatureKeyPair keys;
  SignatureSigner signer;
  Bytes sender_data_secret = Bytes(32, 3);
  Bytes membership_key = Bytes(32, 4);

  explicit Group(CipherSuite s)
      : cs(s), keys(*s.generate_signature_key_pair()), signer(*s.signer(keys.private_key.view())) {
    ctx.cipher_suite = cs.id();
    ctx.group_id = Bytes(63, 'g');
    ctx.epoch = 7;
    ctx.tree_hash = Bytes(32, 5);
    ctx.confirmed_transcript_hash = Bytes(32, 6);
  }
  // Each call starts a new tree from the same secret, so two trees derive the same message keys
  // while each advances by itself. Eight leaves leave room for the sender, leaf 1.
  SecretTree tree() const { return SecretTree(cs, SecretBytes::copy_of(Bytes(32, 9)), LeafCount{8}); }
  FramedContent message() const {
    return FramedContent{ctx.group_id, ctx.epoch, Sender::member(LeafIndex{1}), {}, ApplicationData{Bytes(1024, 'x')}};
  }
  // The tree is the caller's and is changed here: each message uses up one key of the sender's
  // ratchet.
  PrivateMessage protect(SecretTree& t) const {
    ProtectKeys pk{ctx, signer, membership_key, sender_data_secret, &t};
    return *protect_private(cs, pk, message(), std::nullopt, 256, {1, 2, 3, 4});
  }
};

void BM_PrivateMessageProtect(benchmark::State& state) {
  const Group g(suite(state));
  // One tree serves the whole run, so deriving the next message key is part of the time.
  auto t = g.tree();
  for (auto _ : state) {
    auto m = g.protect(t);
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations());
  // Counts the application data alone, without padding, header or signature.
  state.SetBytesProcessed(state.iterations() * 1024);
}

void BM_PrivateMessageUnprotect(benchmark::State& state) {
  const Group g(suite(state));
  auto send = g.tree();
  auto recv = g.tree();
  // Every message is signed by the same key, so the leaf asked for is ignored.
  const auto lookup = [&](LeafIndex) -> std::optional<SignaturePublicKey> { return g.keys.public_key; };
  std::vector<PrivateMessage> batch;
  std::size_t next = 0;
  for (auto _ : state) {
    // Both are 0 at first, so iteration 0 fills the batch, and iterations 256 and 512 refill it.
    // Messages are opened in the order they were made, which keeps recv at most one batch behind
    // send.
    if (next == batch.size()) {
      // Each message's key opens once, so fresh messages are made untimed.
      state.PauseTiming();
      batch.clear();
      for (int i = 0; i < 256; ++i) batch.push_back(g.protect(send));
      next = 0;
      state.ResumeTiming();
    }
    auto ac = unprotect_private(g.cs, g.ctx, recv, g.sender_data_secret, lookup, batch[next++]);
    if (!ac) state.SkipWithError("unprotect failed");
    benchmark::DoNotOptimize(ac);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 1024);
}

// Argument 0: suite 0x0001, argument 1: suite 0x0010.
void suites(benchmark::internal::Benchmark* b) { b->ArgName("suite_index")->Arg(0)->Arg(1); }

BENCHMARK(BM_HpkeKeyGeneration)->Apply(suites);
BENCHMARK(BM_SignatureKeyGeneration)->Apply(suites);
BENCHMARK(BM_HpkeSeal)->Apply(suites);
BENCHMARK(BM_HpkeOpen)->Apply(suites);
BENCHMARK(BM_PrivateMessageProtect)->Apply(suites);
BENCHMARK(BM_PrivateMessageUnprotect)->Apply(suites);

}  // namespace

BENCHMARK_MAIN();
