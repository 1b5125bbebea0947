// Late messages of past epochs decrypt while their epoch is kept.
#include <gtest/gtest.h>

#include "mls/message_secrets.h"

namespace murmelo::e2e::mls {
namespace {

// Moves a MessageSecretsStore through a run of epochs and asks it to open messages from different
// ones. An Epoch holds the raw inputs, which the fixture turns into the receiver's secrets and,
// with a separate tree, into a sender's message. Both sides are computed from the epoch number
// alone, so a message can be made for an epoch the store has dropped or not reached.
struct Epoch {
  GroupContext ctx;
  Bytes encryption_secret;
  Bytes sender_data_secret;
};

class MessageSecretsTest : public ::testing::Test {
 protected:
  CipherSuite cs = *CipherSuite::get(CipherSuiteId::MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519);
  SignatureKeyPair signer = *cs.generate_signature_key_pair();

  Epoch epoch(std::uint64_t n) const {
    Epoch e;
    e.ctx.cipher_suite = cs.id();
    e.ctx.group_id = Bytes{'g'};
    e.ctx.epoch = n;
    // The number goes into the hash and both secrets so that epochs differ. Epoch 2 gets bytes of
    // 0x02, 0x42 and 0x82.
    e.ctx.tree_hash = Bytes(32, static_cast<std::uint8_t>(n));
    e.encryption_secret = Bytes(32, static_cast<std::uint8_t>(0x40 + n));
    e.sender_data_secret = Bytes(32, static_cast<std::uint8_t>(0x80 + n));
    return e;
  }
  EpochMessageSecrets secrets(const Epoch& e) const {
    // Both leaves carry the same public key, because the fixture has a single signer.
    return EpochMessageSecrets{e.ctx, SecretBytes::copy_of(e.sender_data_secret),
                               SecretTree(cs, SecretBytes::copy_of(e.encryption_secret), LeafCount{2}),
                               {signer.public_key, signer.public_key},
                               {}};
  }
  PrivateMessage message(const Epoch& e) const {
    // A new tree each time makes every message the first one its sender encrypts in that epoch.
    SecretTree t(cs, SecretBytes::copy_of(e.encryption_secret), LeafCount{2});
    const auto ready = *cs.signer(signer.private_key.view());
    ProtectKeys keys{e.ctx, ready, {}, e.sender_data_secret, &t};
    FramedContent c{e.ctx.group_id, e.ctx.epoch, Sender::member(LeafIndex{1}), {}, ApplicationData{Bytes{1, 2}}};
    return *protect_private(cs, keys, std::move(c), std::nullopt, 0);
  }
};

TEST_F(MessageSecretsTest, KeepsFivePastEpochs) {
  MessageSecretsStore store(secrets(epoch(0)));
  // After epoch 7 becomes current, 0 to 6 are past and the newest five, 2 to 6, remain.
  for (std::uint64_t n = 1; n <= 7; ++n) store.advance(secrets(epoch(n)));
  EXPECT_EQ(store.past_count(), 5u);
  EXPECT_EQ(store.current().epoch(), 7u);

  // Epochs 2 and 1 sit on either side of the limit. Epoch 8 lies ahead of the current one and gets
  // a different code from those already dropped.
  struct Case {
    std::uint64_t epoch;
    std::optional<MlsErrc> error;
  } cases[] = {
      {7, std::nullopt}, {6, std::nullopt}, {2, std::nullopt},
      {1, MlsErrc::EpochNotKept}, {0, MlsErrc::EpochNotKept}, {8, MlsErrc::WrongEpoch},
  };
  for (const auto& k : cases) {
    auto r = store.unprotect(cs, message(epoch(k.epoch)));
    if (!k.error) {
      ASSERT_TRUE(r) << k.epoch << ": " << r.error().message();
      EXPECT_EQ(std::get<ApplicationData>(r->content.content).application_data, (Bytes{1, 2}));
      EXPECT_EQ(r->content.epoch, k.epoch);
    } else {
      ASSERT_FALSE(r) << k.epoch;
      EXPECT_EQ(r.error().code, *k.error) << k.epoch;
    }
  }
}

TEST_F(MessageSecretsTest, BlankSenderLeafIsRefused) {
  auto s = secrets(epoch(0));
  // The blank is at leaf 1, where message() puts its sender. Leaf 0 keeps its key, so the lookup
  // must go by the sender's index.
  s.signature_keys = {signer.public_key, std::nullopt};
  MessageSecretsStore store(std::move(s));
  auto r = store.unprotect(cs, message(epoch(0)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, MlsErrc::UnknownLeaf);
}

}  // namespace
}  // namespace murmelo::e2e::mls
