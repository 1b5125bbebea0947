// The secret tree against its vectors, and its limits.
#include <gtest/gtest.h>

#include "mls/secret_tree.h"
#include "mls/vectors.h"

namespace murmelo::e2e::mls {
namespace {

using testing::hex_field;

using testing::view_bytes;
using testing::suite1;

TEST(SecretTreeVectors, SenderDataAndEveryLeafRatchet) {
  MLS_LOAD_VECTORS(all, "secret-tree.json");
  const auto cases = testing::suite1_cases(all);
  ASSERT_FALSE(cases.empty());
  const auto cs = suite1();
  for (const auto& c : cases) {
    const auto& sd = c.at("sender_data").as_object();
    const auto sds = hex_field(sd, "sender_data_secret");
    // Key and nonce both depend on the ciphertext as well as the secret, so each message gets its
    // own pair.
    EXPECT_EQ(view_bytes(sender_data_key(cs, sds, hex_field(sd, "ciphertext"))), hex_field(sd, "key"));
    EXPECT_EQ(view_bytes(sender_data_nonce(cs, sds, hex_field(sd, "ciphertext"))), hex_field(sd, "nonce"));

    const auto& leaves = c.at("leaves").as_array();
    // The leaf count shapes the derivation from the root secret down to each leaf, so it must
    // match the number of leaves in the vector.
    SecretTree tree(cs, SecretBytes::copy_of(hex_field(c, "encryption_secret")),
                    LeafCount{static_cast<std::uint32_t>(leaves.size())});
    for (std::uint32_t i = 0; i < leaves.size(); ++i) {
      for (const auto& gv : leaves[i].as_array()) {
        const auto& g = gv.as_object();
        const auto gen = g.at("generation").to_number<std::uint32_t>();
        // One tree serves all generations listed, so get() has to step a ratchet over any it is
        // not asked for. The two ratchets of a leaf advance separately.
        auto hs = tree.get(LeafIndex{i}, RatchetType::handshake, gen);
        auto app = tree.get(LeafIndex{i}, RatchetType::application, gen);
        ASSERT_TRUE(hs && app) << i << " " << gen;
        EXPECT_EQ(view_bytes(hs->key), hex_field(g, "handshake_key"));
        EXPECT_EQ(view_bytes(hs->nonce), hex_field(g, "handshake_nonce"));
        EXPECT_EQ(view_bytes(app->key), hex_field(g, "application_key"));
        EXPECT_EQ(view_bytes(app->nonce), hex_field(g, "application_nonce"));
      }
    }
  }
}

TEST(SecretTree, OutOfOrderAndForwardLimits) {
  const auto cs = suite1();
  // Equal secrets and leaf counts give both trees the same keys, so sent[g] is what the receiver
  // must derive for generation g.
  SecretTree sender(cs, SecretBytes::copy_of(Bytes(32, 1)), LeafCount{4});
  SecretTree receiver(cs, SecretBytes::copy_of(Bytes(32, 1)), LeafCount{4});
  std::vector<KeyAndNonce> sent;
  // next() hands out generations in order from 0, so the list holds 0 to 39.
  for (int i = 0; i < 40; ++i) sent.push_back(*sender.next(LeafIndex{2}, RatchetType::application));

  const LeafIndex l{2};
  auto at = [&](std::uint32_t g) { return receiver.get(l, RatchetType::application, g); };
  // Generation 39 first: 7..38 stay decryptable (32 behind), 0..6 do not.
  auto k39 = at(39);
  ASSERT_TRUE(k39);
  EXPECT_EQ(view_bytes(k39->key), view_bytes(sent[39].key));
  auto k7 = at(7);
  ASSERT_TRUE(k7);
  EXPECT_EQ(view_bytes(k7->key), view_bytes(sent[7].key));
  // A key stays until its message is read.
  auto k7_again = at(7);
  ASSERT_TRUE(k7_again);
  EXPECT_EQ(view_bytes(k7_again->nonce), view_bytes(sent[7].nonce));
  // get() leaves the key in place and consume() drops it, after which the generation is refused
  // like one that is too old.
  receiver.consume(l, RatchetType::application, 7);
  receiver.consume(l, RatchetType::application, 39);
  struct Case {
    std::uint32_t generation;
    MlsErrc error;
  } refused[] = {
      {6, MlsErrc::GenerationTooOld},      // outside the window
      {7, MlsErrc::GenerationTooOld},      // already used
      {39, MlsErrc::GenerationTooOld},     // already used
      {40 + 1001, MlsErrc::GenerationTooFarAhead},
  };
  // After generation 39 the ratchet stands at 40, so 1041 is 1001 steps ahead and refused, while
  // 1040 is exactly 1000 and accepted below. The refusals come first because accepting 1040 moves
  // the ratchet on.
  for (const auto& k : refused) {
    auto r = at(k.generation);
    ASSERT_FALSE(r) << k.generation;
    EXPECT_EQ(r.error().code, k.error) << k.generation;
  }
  // Exactly the maximum distance ahead is accepted.
  EXPECT_TRUE(at(40 + 1000));
  // Other ratchets and leaves are untouched.
  auto hs = receiver.get(l, RatchetType::handshake, 0);
  // The handshake ratchet of the same leaf still starts at 0, although the application ratchet has
  // moved past 1000.
  ASSERT_TRUE(hs);
  // Four leaves are numbered 0 to 3, so 4 is the first index outside the tree.
  auto unknown = receiver.get(LeafIndex{4}, RatchetType::handshake, 0);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, MlsErrc::UnknownLeaf);
}

}  // namespace
}  // namespace murmelo::e2e::mls
