// Group operations for both cipher suites: the time of a commit that adds one
// member and of another member processing it, in groups of 2, 10, 100 and
// 1,000 members; application messages protected and unprotected per second
// through the group (1 KiB each, padded to the 256-byte block); key packages
// made per second; and a join from a Welcome into groups of 100 and 1,000.
//
// The primitives under them run in the same program, and at the end each
// figure is printed beside the bound they give and its goal. For steady
// figures on a loaded machine run it pinned to a core, with alternated rounds
// (taskset -c 3 mls_group_bench --benchmark_repetitions=7
// --benchmark_enable_random_interleaving=true); a join checks leaf signatures
// and a commit seals its path secrets on several threads, so give them more
// than one core to see that (taskset -c 3-6); the commit is also timed with
// its thread pinned to one of those cores, and printed beside it.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bounds.h"
#include "mls/group.h"
#include "mls/key_package.h"
#include "primitives.h"

namespace {

using namespace murmelo::e2e::mls;
using bench_mls::Figure;
using bench_mls::Term;

constexpr CipherSuiteId kSuites[] = {CipherSuiteId::MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519,
                                     CipherSuiteId::MLS_128_MLKEM768X25519_AES128GCM_SHA256_Ed25519};
constexpr int kSizes[] = {2, 10, 100, 1000};
constexpr int kJoinSizes[] = {100, 1000};
constexpr int kMessageMembers = 10;

template <class T>
T must(MlsResult<T> r) {
  if (!r) {
    std::fprintf(stderr, "benchmark setup failed: %s\n", r.error().message().c_str());
    std::abort();
  }
  return std::move(*r);
}

std::uint64_t now() { return unix_seconds(std::chrono::system_clock::now()); }

Credential credential(int i) {
  const std::string name = "member-" + std::to_string(i);
  return Credential{BasicCredential{Bytes(name.begin(), name.end())}};
}

struct Member {
  SignatureKeyPair sig;
  KeyPackageBundle kp;
};

Member member(const CipherSuite& cs, int i) {
  Member m{must(cs.generate_signature_key_pair()), {}};
  m.kp = must(create_key_package(cs, credential(i), m.sig.private_key.view(), default_capabilities(cs.id()),
                                 default_lifetime(now())));
  return m;
}

// A group of n members made as a chat group is: one commit adds everyone, so
// most inner tree nodes are blank and the creator's next path is encrypted
// to many leaves (TreeKEM's costly case). The creator commits; one other
// member follows; a newcomer waits to be added.
struct Fixture {
  CipherSuite cs;
  Group creator;
  Group follower;
  KeyPackageBundle newcomer;
};

// What the primitives' bounds count, as the fixtures found it.
struct Counts {
  double seals = 0;       // path secrets encrypted by a commit adding the newcomer
  double path_nodes = 0;  // its path's nodes
  double leaves = 0;      // the tree's leaves once the newcomer is in
};
std::map<std::pair<int, int>, Counts>& counts() {
  static std::map<std::pair<int, int>, Counts> c;
  return c;
}

Fixture make(int suite_index, int n) {
  const auto cs = must(CipherSuite::get(kSuites[suite_index]));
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
  Fixture f{cs, std::move(creator), std::move(follower), member(cs, n).kp};

  const auto probe = must(f.creator.commit({f.newcomer.key_package}, {}));
  const auto m = must(decode_mls_message(probe.commit));
  const auto& commit = std::get<Commit>(std::get<PublicMessage>(m.message).content.content);
  Counts c;
  for (const auto& node : commit.path->nodes) c.seals += static_cast<double>(node.encrypted_path_secret.size());
  c.path_nodes = static_cast<double>(commit.path->nodes.size());
  c.leaves = static_cast<double>(f.creator.pending_commit()->next.members().size());
  f.creator.clear_pending_commit();
  counts()[{suite_index, n}] = c;
  return f;
}

// Groups are costly to build; each is made once per run.
Fixture& fixture(const benchmark::State& state) {
  static std::map<std::pair<int, int>, std::unique_ptr<Fixture>> made;
  const auto key = std::make_pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  auto& f = made[key];
  if (!f) f = std::make_unique<Fixture>(make(key.first, key.second));
  return *f;
}

void BM_CommitAddOne(benchmark::State& state) {
  auto& f = fixture(state);
  for (auto _ : state) {
    auto out = f.creator.commit({f.newcomer.key_package}, {});
    if (!out) state.SkipWithError("commit failed");
    benchmark::DoNotOptimize(out);
    f.creator.clear_pending_commit();
  }
}

// The same commit with its seals on the calling thread alone: the thread is
// pinned to the processor it runs on for the run, so the commit's threads see
// one, as under taskset -c with a single core. Timed in CPU time, which the
// load of other programs on a shared machine leaves as it is.
void BM_CommitAddOneOnOneThread(benchmark::State& state) {
  auto& f = fixture(state);
  cpu_set_t all;
  CPU_ZERO(&all);
  cpu_set_t one;
  CPU_ZERO(&one);
  const int cpu = sched_getcpu();
  if (cpu < 0 || sched_getaffinity(0, sizeof all, &all) != 0) {
    state.SkipWithError("no affinity");
    return;
  }
  CPU_SET(cpu, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) {
    state.SkipWithError("could not pin");
    return;
  }
  for (auto _ : state) {
    auto out = f.creator.commit({f.newcomer.key_package}, {});
    if (!out) state.SkipWithError("commit failed");
    benchmark::DoNotOptimize(out);
    f.creator.clear_pending_commit();
  }
  sched_setaffinity(0, sizeof all, &all);
}

void BM_ProcessCommitAddOne(benchmark::State& state) {
  auto& f = fixture(state);
  auto out = must(f.creator.commit({f.newcomer.key_package}, {}));
  f.creator.clear_pending_commit();
  const auto m = must(decode_mls_message(out.commit));
  for (auto _ : state) {
    auto p = f.follower.process(m);
    if (!p || p->kind != ProcessedMessage::Kind::commit) state.SkipWithError("process failed");
    benchmark::DoNotOptimize(p);
  }
}

// The newcomer joins from the Welcome of the commit that adds it: the tree
// checked (every leaf's signature), the secrets opened, the group made.
void BM_JoinFromWelcome(benchmark::State& state) {
  auto& f = fixture(state);
  auto out = must(f.creator.commit({f.newcomer.key_package}, {}));
  f.creator.clear_pending_commit();
  const auto w = must(decode_mls_message(*out.welcome));
  const auto& welcome = std::get<Welcome>(w.message);
  for (auto _ : state) {
    auto staged = StagedWelcome::stage(welcome, f.newcomer.key_package, f.newcomer.private_keys);
    if (!staged) state.SkipWithError("stage failed");
    auto g = Group::from_welcome(std::move(*staged));
    if (!g) state.SkipWithError("join failed");
    benchmark::DoNotOptimize(g);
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

// A device's key packages, a batch signed with its one signature key made
// ready once (from_seed 0), or one alone from the stored key (from_seed 1).
void BM_KeyPackage(benchmark::State& state) {
  const auto cs = must(CipherSuite::get(kSuites[state.range(0)]));
  const bool from_seed = state.range(1) != 0;
  const auto sig = must(cs.generate_signature_key_pair());
  const auto signer = must(cs.signer(sig.private_key.view()));
  const auto caps = default_capabilities(cs.id());
  const auto life = default_lifetime(now());
  for (auto _ : state) {
    auto kp = from_seed ? create_key_package(cs, credential(0), sig.private_key.view(), caps, life)
                        : create_key_package(cs, credential(0), signer, caps, life);
    if (!kp) state.SkipWithError("key package failed");
    benchmark::DoNotOptimize(kp);
  }
  state.SetItemsProcessed(state.iterations());
}

// Arguments: suite index (0: 0x0001, 1: 0x0010), members.
void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"suite_index", "members"})->Unit(benchmark::kMillisecond);
  for (int s : {0, 1}) {
    for (int n : kSizes) b->Args({s, n});
  }
}
// A commit seals a large copath's path secrets on several threads: wall time.
void commit_sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"suite_index", "members"})->Unit(benchmark::kMillisecond)->UseRealTime();
  for (int s : {0, 1}) {
    for (int n : kSizes) b->Args({s, n});
  }
}
void join_sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"suite_index", "members"})->Unit(benchmark::kMillisecond)->UseRealTime();
  for (int s : {0, 1}) {
    for (int n : kJoinSizes) b->Args({s, n});
  }
}
void one_thread_sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"suite_index", "members"})->Unit(benchmark::kMillisecond);
  for (int s : {0, 1}) {
    for (int n : kJoinSizes) b->Args({s, n});
  }
}
void messages(benchmark::internal::Benchmark* b) {
  b->ArgNames({"suite_index", "members"})->Args({0, kMessageMembers})->Args({1, kMessageMembers});
}

BENCHMARK(BM_CommitAddOne)->Apply(commit_sizes);
BENCHMARK(BM_CommitAddOneOnOneThread)->Apply(one_thread_sizes);
BENCHMARK(BM_ProcessCommitAddOne)->Apply(sizes);
BENCHMARK(BM_JoinFromWelcome)->Apply(join_sizes);
BENCHMARK(BM_GroupProtect)->Apply(messages);
BENCHMARK(BM_GroupUnprotect)->Apply(messages);
BENCHMARK(BM_KeyPackage)->ArgNames({"suite_index", "from_seed"})->Args({0, 0})->Args({1, 0})->Args({0, 1});

// ---- figures beside their primitives ---------------------------------------

// The sizes the primitives run at: what the figures sign, hash and encrypt.
struct Sizes {
  std::size_t message_tbs;    // a 1 KiB application message's signed content
  std::size_t message_plain;  // its padded encrypted content
  std::size_t leaf_tbs;       // a key package leaf's signed content
  std::size_t key_package_tbs;
  std::size_t path_info;      // the HPKE info of an UpdatePath ciphertext
};

// SignWithLabel signs SignContent {label, content}.
std::size_t signed_size(std::string_view label, std::size_t content) {
  tls::Writer w;
  w.opaque(as_bytes("MLS 1.0 " + std::string(label)));
  w.varint(content);
  return w.bytes().size() + content;
}

Sizes measure_sizes() {
  const auto cs = must(CipherSuite::get(kSuites[0]));
  auto a = member(cs, 0);
  auto g = must(Group::create(cs, Bytes(63, 'g'), a.kp.key_package.leaf_node,
                              std::move(a.kp.private_keys.encryption_key), a.sig.private_key.clone()));
  const auto& ctx = g.state().context;
  FramedContent content{ctx.group_id, ctx.epoch, Sender::member(LeafIndex{1}), {}, ApplicationData{Bytes(1024, 'x')}};
  Sizes s{};
  s.message_tbs =
      signed_size("FramedContentTBS", framed_content_tbs(WireFormat::mls_private_message, content, &ctx).size());
  const auto plain = encode_private_content(content.content, FramedContentAuthData{Bytes(64), std::nullopt}, 0);
  s.message_plain = (plain.size() + kDefaultPaddingBlock - 1) / kDefaultPaddingBlock * kDefaultPaddingBlock;
  s.leaf_tbs = signed_size("LeafNodeTBS", leaf_node_tbs(a.kp.key_package.leaf_node, {}, {}).size());
  s.key_package_tbs = signed_size("KeyPackageTBS", key_package_tbs(a.kp.key_package).size());
  s.path_info = signed_size("UpdatePathNode", tls::encode(ctx).size());
  return s;
}

// The processors the benchmark may run on, as the commit's threads see them.
int processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

std::string at(const char* name, int s, int n) {
  return std::string(name) + "/suite_index:" + std::to_string(s) + "/members:" + std::to_string(n);
}

std::string bytes(std::size_t n) { return std::to_string(n) + " B"; }

Figure figure(std::string what, std::string benchmark, std::vector<Term> bound) {
  Figure f;
  f.what = std::move(what);
  f.benchmark = std::move(benchmark);
  f.bound = std::move(bound);
  return f;
}

std::vector<Figure> figures(const Sizes& z) {
  using bench_mls::aead_name;
  using bench_mls::hpke_keygen_name;
  using bench_mls::hpke_open_name;
  using bench_mls::hpke_seal_name;
  using bench_mls::sha256_name;
  using bench_mls::sign_name;
  using bench_mls::verify_name;
  std::vector<Figure> out;
  for (int s : {0, 1}) {
    const std::string suite = s == 0 ? "0x0001" : "0x0010";
    const std::string keygen = s == 0 ? "X25519 keygen" : "X-Wing keygen";
    const Term sign_msg{1, sign_name(z.message_tbs), "Ed25519 sign " + bytes(z.message_tbs)};
    const Term verify_msg{1, verify_name(z.message_tbs), "Ed25519 verify " + bytes(z.message_tbs)};
    const Term aead{1, aead_name(z.message_plain), "AES-128-GCM " + bytes(z.message_plain)};

    Figure protect = figure("[" + suite + "] protect 1 KiB", at("BM_GroupProtect", s, kMessageMembers), {sign_msg, aead});
    protect.goal = Figure::Goal::rate_share;
    protect.goal_terms = {sign_msg};
    protect.target = 0.70;
    protect.goal_text = "at least 70 % of the Ed25519 signing rate";
    out.push_back(protect);
    out.push_back(figure("[" + suite + "] unprotect 1 KiB", at("BM_GroupUnprotect", s, kMessageMembers), {verify_msg, aead}));

    const std::vector<Term> kp_bound{{2, hpke_keygen_name(s), keygen},
                                     {1, sign_name(z.leaf_tbs), "Ed25519 sign " + bytes(z.leaf_tbs)},
                                     {1, sign_name(z.key_package_tbs), "Ed25519 sign " + bytes(z.key_package_tbs)}};
    const std::string kp_name = "BM_KeyPackage/suite_index:" + std::to_string(s);
    Figure kp = figure("[" + suite + "] key package", kp_name + "/from_seed:0", kp_bound);
    kp.goal = Figure::Goal::rate_share;
    kp.goal_terms = kp_bound;
    kp.target = 0.90;
    kp.goal_text = "at least 90 % of two keygens and two signatures";
    out.push_back(kp);
    if (s == 0) {
      out.push_back(figure("[" + suite + "] key package from the stored key", kp_name + "/from_seed:1", kp_bound));
    }

    if (s == 0) {
      // Our HPKE against the curve operations under it (the key schedule's
      // HMACs are the rest).
      const Term dh{1, bench_mls::x25519_dh_name(), "X25519"};
      out.push_back(figure("[" + suite + "] HPKE seal of a path secret", hpke_seal_name(s),
                           {{1, hpke_keygen_name(s), keygen}, dh}));
      out.push_back(figure("[" + suite + "] HPKE open of a path secret", hpke_open_name(s), {dh}));
    }
    for (int n : kSizes) {
      auto it = counts().find({s, n});
      if (it == counts().end()) continue;
      const Counts& c = it->second;
      const std::string group = "[" + suite + "] N=" + std::to_string(n) + " ";
      Figure create = figure(group + "commit adding one, created", at("BM_CommitAddOne", s, n) + "/real_time",
                             {{c.seals + 1, hpke_seal_name(s), "HPKE seal"},
                              {c.path_nodes + 2, hpke_keygen_name(s), keygen + " (path, leaf, external key)"},
                              {3, sign_name(z.leaf_tbs), "Ed25519 sign"},
                              {2, verify_name(z.key_package_tbs), "Ed25519 verify"}});
      const std::string one_thread = at("BM_CommitAddOneOnOneThread", s, n);
      create.beside = {one_thread, "on one thread"};
      if (n == 1000) {
        create.goal = Figure::Goal::seconds;
        create.target = processors() >= 4 ? 0.040 : 0.110;
        create.goal_text = processors() >= 4 ? "at most 40 ms on 4 cores" : "at most 110 ms on fewer than 4 cores";
      }
      out.push_back(create);
      Figure alone = figure(group + "commit adding one, created on one thread", one_thread, create.bound);
      if (n == 1000) {
        alone.goal = Figure::Goal::seconds;
        alone.target = 0.110;
        alone.goal_text = "at most 110 ms";
      }
      out.push_back(alone);
      out.push_back(figure(group + "commit adding one, processed", at("BM_ProcessCommitAddOne", s, n),
                           {{1, hpke_open_name(s), "HPKE open"},
                            {c.path_nodes, hpke_keygen_name(s), keygen + " (path)"},
                            {4, verify_name(z.leaf_tbs), "Ed25519 verify"}}));
    }
    for (int n : kJoinSizes) {
      auto it = counts().find({s, n});
      if (it == counts().end()) continue;
      const Counts& c = it->second;
      const Term checks{c.leaves + 1, verify_name(z.leaf_tbs), "Ed25519 verify (leaves, group info)"};
      Figure join = figure("[" + suite + "] N=" + std::to_string(n) + " join from a Welcome",
                           at("BM_JoinFromWelcome", s, n) + "/real_time",
                           {checks,
                            {1, hpke_open_name(s), "HPKE open"},
                            {2 * c.leaves, sha256_name(z.leaf_tbs), "SHA-256 (tree hash)"}});
      join.goal = Figure::Goal::time_share;
      join.goal_terms = {{static_cast<double>(n), verify_name(z.leaf_tbs), "Ed25519 verify"}};
      join.target = 0.5;
      join.goal_text = "at most 0.5 of " + std::to_string(n) + " sequential signature checks";
      out.push_back(join);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Sizes z = measure_sizes();
  for (auto n : {z.message_tbs, z.leaf_tbs, z.key_package_tbs}) {
    bench_mls::register_sign(n);
    bench_mls::register_verify(n);
    bench_mls::register_sha256(n);
  }
  bench_mls::register_aead(z.message_plain);
  for (int s : {0, 1}) bench_mls::register_hpke(s, z.path_info);

  bench_mls::BoundsReporter reporter([&] { return figures(z); });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
