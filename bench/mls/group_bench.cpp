// Group operations for both cipher suites: the time of a commit that adds one
// member and of another member processing it, in groups of 2, 10, 100 and
// 1,000 members; and application messages protected and unprotected per
// second through the group (1 KiB each, padded to the 256-byte block).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mls/group.h"
#include "mls/key_package.h"

namespace {

using namespace murmelo::e2e::mls;

constexpr CipherSuiteId kSuites[] = {CipherSuiteId::MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519,
                                     CipherSuiteId::MLS_128_MLKEM768X25519_AES128GCM_SHA256_Ed25519};

template <class T>
T must(MlsResult<T> r) {
  if (!r) {
    std::fprintf(stderr, "benchmark setup failed: %s\n", r.error().message().c_str());
    std::abort();
  }
  return std::move(*r);
}

std::uint64_t now() { return unix_seconds(std::chrono::system_clock::now()); }

struct Member {
  SignatureKeyPair sig;
  KeyPackageBundle kp;
};

Member member(const CipherSuite& cs, int i) {
  Member m{must(cs.generate_signature_key_pair()), {}};
  const std::string name = "member-" + std::to_string(i);
  m.kp = must(create_key_package(cs, Credential{BasicCredential{Bytes(name.begin(), name.end())}},
                                 m.sig.private_key.view(), default_capabilities(cs.id()), default_lifetime(now())));
  return m;
}

// A group of n members made as a chat group is: one commit adds everyone, so
// most inner tree nodes are blank and the creator's next path is encrypted
// to many leaves (TreeKEM's costly case). The creator commits; one other
// member follows.
struct Fixture {
  CipherSuite cs;
  Group creator;
  Group follower;
  KeyPackage newcomer;
};

Fixture make(CipherSuiteId id, int n) {
  const auto cs = must(CipherSuite::get(id));
  auto a = member(cs, 0);
  auto creator = must(Group::create(cs, Bytes(63, 'g'), a.kp.key_package.leaf_node,
                                    std::move(a.kp.private_keys.encryption_key), a.sig.private_key.clone()));
  auto b = member(cs, 1);
  std::vector<KeyPackage> adds{b.kp.key_package};
  for (int i = 2; i < n; ++i) adds.push_back(member(cs, i).kp.key_package);
  auto out = must(creator.commit(adds, {}));
  must(creator.merge_pending_commit());
  auto w = must(decode_mls_message(*out.welcome));
  auto staged = must(StagedWelcome::stage(std::get<Welcome>(w.message), b.kp.key_package, b.kp.private_keys));
  auto follower = must(Group::from_welcome(std::move(staged)));
  return Fixture{cs, std::move(creator), std::move(follower), member(cs, n).kp.key_package};
}

// Groups are costly to build; each is made once per run.
Fixture& fixture(const benchmark::State& state) {
  static std::map<std::pair<int, int>, std::unique_ptr<Fixture>> made;
  const auto key = std::make_pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  auto& f = made[key];
  if (!f) f = std::make_unique<Fixture>(make(kSuites[key.first], key.second));
  return *f;
}

void BM_CommitAddOne(benchmark::State& state) {
  auto& f = fixture(state);
  for (auto _ : state) {
    auto out = f.creator.commit({f.newcomer}, {});
    if (!out) state.SkipWithError("commit failed");
    benchmark::DoNotOptimize(out);
    f.creator.clear_pending_commit();
  }
}

void BM_ProcessCommitAddOne(benchmark::State& state) {
  auto& f = fixture(state);
  auto out = must(f.creator.commit({f.newcomer}, {}));
  f.creator.clear_pending_commit();
  const auto m = must(decode_mls_message(out.commit));
  for (auto _ : state) {
    auto p = f.follower.process(m);
    if (!p || p->kind != ProcessedMessage::Kind::commit) state.SkipWithError("process failed");
    benchmark::DoNotOptimize(p);
  }
}

void BM_GroupProtect(benchmark::State& state) {
  auto& f = fixture(state);
  const Bytes text(1024, 'x');
  for (auto _ : state) {
    auto m = f.creator.protect(text);
    if (!m) state.SkipWithError("protect failed");
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_GroupUnprotect(benchmark::State& state) {
  auto& f = fixture(state);
  const Bytes text(1024, 'x');
  std::vector<MLSMessage> batch;
  std::size_t next = 0;
  for (auto _ : state) {
    if (next == batch.size()) {
      // Each message opens once, so fresh ones are made untimed.
      state.PauseTiming();
      batch.clear();
      // The follower sends, so that the protect benchmark's run of the
      // creator's ratchet stays out of this one's forward window.
      for (int i = 0; i < 256; ++i) batch.push_back(must(decode_mls_message(must(f.follower.protect(text)))));
      next = 0;
      state.ResumeTiming();
    }
    auto p = f.creator.process(batch[next++]);
    if (!p) state.SkipWithError("unprotect failed");
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations());
}

// Arguments: suite index (0: 0x0001, 1: 0x0010), members.
void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"suite_index", "members"})->Unit(benchmark::kMillisecond);
  for (int s : {0, 1}) {
    for (int n : {2, 10, 100, 1000}) b->Args({s, n});
  }
}
void messages(benchmark::internal::Benchmark* b) {
  b->ArgNames({"suite_index", "members"})->Args({0, 10})->Args({1, 10});
}

BENCHMARK(BM_CommitAddOne)->Apply(sizes);
BENCHMARK(BM_ProcessCommitAddOne)->Apply(sizes);
BENCHMARK(BM_GroupProtect)->Apply(messages);
BENCHMARK(BM_GroupUnprotect)->Apply(messages);

}  // namespace

BENCHMARK_MAIN();
