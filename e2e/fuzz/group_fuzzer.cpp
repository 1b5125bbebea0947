// Fuzz target over what a group reads from others and from storage: any
// input handed to Group::process (as an MLSMessage) or to the stored-image
// decoder fails cleanly or succeeds; it never crashes, and a refused message
// leaves the group as it was.
//
// The group's keys come from a fixed seeded stream, and each input meets a fresh copy
// of the same group (read back from its image): a saved input reproduces.
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mls/group.h"
#include "mls/group_codec.h"

using namespace murmelo::e2e::mls;

namespace {

// SHA-256 of (seed, counter) blocks: OpenSSL's randomness while a pair is made.
struct SeededStream {
  std::uint8_t seed[32] = {};
  std::uint64_t counter = 0;
} stream;

int seeded_bytes(unsigned char* out, int n) {
  for (int done = 0; done < n;) {
    std::uint8_t block[40];
    std::memcpy(block, stream.seed, 32);
    std::memcpy(block + 32, &stream.counter, 8);
    ++stream.counter;
    std::uint8_t digest[32];
    SHA256(block, sizeof block, digest);
    const int take = std::min(n - done, 32);
    std::memcpy(out + done, digest, static_cast<std::size_t>(take));
    done += take;
  }
  return 1;
}
int seeded_status() { return 1; }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
const RAND_METHOD kSeeded = {nullptr, seeded_bytes, nullptr, nullptr, seeded_bytes, seeded_status};

void restart_stream() {
  static const std::uint8_t kSeed[] = "mls group fuzzer";
  SHA256(kSeed, sizeof kSeed, stream.seed);
  stream.counter = 0;
  RAND_set_rand_method(&kSeeded);
}
#pragma GCC diagnostic pop

struct Pair {
  Group alice;
  Group bob;
  SecretBytes bob_signature;
};

template <class T>
T must(MlsResult<T> r) {
  if (!r) std::abort();
  return std::move(*r);
}

Pair make_pair() {
  const auto cs = must(CipherSuite::get(CipherSuiteId::MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519));
  // The key packages' time, the start of the current four weeks: within their
  // lifetime, and the same for every run of those weeks.
  constexpr std::uint64_t kPeriod = 28 * 86400;
  const auto now = unix_seconds(std::chrono::system_clock::now()) / kPeriod * kPeriod;
  auto make = [&](std::string name) {
    auto sig = must(cs.generate_signature_key_pair());
    auto kp = must(create_key_package(cs, Credential{BasicCredential{Bytes(name.begin(), name.end())}},
                                      sig.private_key.view(), default_capabilities(cs.id()), default_lifetime(now)));
    return std::make_pair(std::move(sig), std::move(kp));
  };
  auto [asig, akp] = make("alice");
  auto [bsig, bkp] = make("bob");
  auto alice = must(Group::create(cs, Bytes{1, 2, 3}, akp.key_package.leaf_node,
                                  std::move(akp.private_keys.encryption_key), asig.private_key.clone()));
  auto out = must(alice.commit({bkp.key_package}, {}));
  must(alice.merge_pending_commit());
  auto w = must(decode_mls_message(*out.welcome));
  auto staged = must(StagedWelcome::stage(std::get<Welcome>(w.message), bkp.key_package, bkp.private_keys));
  auto bob = must(Group::from_welcome(std::move(staged)));
  return Pair{std::move(alice), std::move(bob), bsig.private_key.clone()};
}

}  // namespace

// Bob's side of the pair, as its stored image and signature key.
struct Prototype {
  GroupImage bob;
  SecretBytes bob_signature;
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Prototype proto = [] {
    restart_stream();
    Pair made = make_pair();
    return Prototype{encode_group(made.bob), made.bob_signature.clone()};
  }();
  restart_stream();
  Group bob = must(decode_group(proto.bob, proto.bob_signature.view()));
  const BytesView signature = proto.bob_signature.view();
  const BytesView in(data, size);
  if (auto m = decode_mls_message(in)) {
    const auto epoch = bob.epoch();
    auto p = bob.process(*m);
    if (!p && bob.epoch() != epoch) std::abort();
  }
  GroupImage img;
  img.state.assign(in.begin(), in.end());
  (void)decode_group(img, signature);
  // A damaged copy of a real image.
  GroupImage real = encode_group(bob);
  if (!real.state.empty() && size > 0) {
    real.state[data[0] % real.state.size()] ^= size > 1 ? data[1] : 1;
    (void)decode_group(real, signature);
  }
  return 0;
}
