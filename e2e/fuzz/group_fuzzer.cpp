// Fuzz target over what a group reads from others and from storage: any
// input handed to Group::process (as an MLSMessage) or to the stored-image
// decoder fails cleanly or succeeds; it never crashes, and a refused message
// leaves the group as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mls/group.h"
#include "mls/group_codec.h"

using namespace murmelo::e2e::mls;

namespace {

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
  const auto now = unix_seconds(std::chrono::system_clock::now());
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Pair pair = make_pair();
  const BytesView in(data, size);
  if (auto m = decode_mls_message(in)) {
    const auto epoch = pair.bob.epoch();
    auto p = pair.bob.process(*m);
    if (!p && pair.bob.epoch() != epoch) std::abort();
  }
  GroupImage img;
  img.state.assign(in.begin(), in.end());
  (void)decode_group(img, pair.bob_signature.view());
  // A damaged copy of a real image.
  GroupImage real = encode_group(pair.bob);
  if (!real.state.empty() && size > 0) {
    real.state[data[0] % real.state.size()] ^= size > 1 ? data[1] : 1;
    (void)decode_group(real, pair.bob_signature.view());
  }
  return 0;
}
