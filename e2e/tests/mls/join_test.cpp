// Joining from a Welcome against the passive-client-welcome vectors.
#include <gtest/gtest.h>

#include "mls/join.h"
#include "mls/mls_message.h"
#include "mls/vectors.h"

namespace murmelo::e2e::mls {
namespace {

using testing::hex_field;
using testing::to_hex;

// Plays a client that has only its key package, its private keys and a Welcome. Each JSON case
// becomes a PassiveJoin, StagedWelcome::stage opens it, and join() turns the staged result into
// group state whose epoch authenticator must equal the recorded one. The refusal test starts from
// the same cases, breaks or removes one input at a time and checks which error code stage returns.
// Each attempt builds its own PassiveJoin, so damage done in one block does not reach the next.
CipherSuite suite1() { return *CipherSuite::get(CipherSuiteId::MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519); }

// T has to be the kind the bytes really hold, since std::get throws on any other alternative.
template <class T>
T message_of(const Bytes& b) {
  auto m = decode_mls_message(b);
  EXPECT_TRUE(m) << m.error().message();
  return std::get<T>(m->message);
}

std::string hex_of(const SecretBytes& s) { return to_hex(Bytes(s.view().begin(), s.view().end())); }

struct PassiveJoin {
  KeyPackage kp;
  KeyPackagePrivate priv;
  Welcome welcome;
  std::optional<RatchetTreeNodes> tree;
  std::vector<ExternalPskSecret> psks;
};

PassiveJoin passive_join(const boost::json::object& c) {
  PassiveJoin j;
  j.kp = message_of<KeyPackage>(hex_field(c, "key_package"));
  j.welcome = message_of<Welcome>(hex_field(c, "welcome"));
  // The three keys are given by position (init, encryption, signature) and share one type, so a
  // swap would still compile. The public key checks in StageInspectJoin would notice it.
  j.priv = {SecretBytes::copy_of(hex_field(c, "init_priv")), SecretBytes::copy_of(hex_field(c, "encryption_priv")),
            SecretBytes::copy_of(hex_field(c, "signature_priv"))};
  // A null tree in the vector leaves j.tree empty, which tells stage that no tree came apart from
  // the Welcome.
  if (!c.at("ratchet_tree").is_null()) j.tree = *tls::decode<RatchetTreeNodes>(hex_field(c, "ratchet_tree"));
  for (const auto& p : c.at("external_psks").as_array()) {
    j.psks.push_back({hex_field(p.as_object(), "psk_id"), SecretBytes::copy_of(hex_field(p.as_object(), "psk"))});
  }
  return j;
}

TEST(PassiveClientWelcomeVectors, StageInspectJoin) {
  MLS_LOAD_VECTORS(all, "passive-client-welcome.json");
  const auto cases = testing::suite1_cases(all);
  ASSERT_FALSE(cases.empty());
  const auto cs = suite1();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n++);
    auto j = passive_join(c);
    // The helpers report decoding trouble with EXPECT, which does not stop this test, so it stops
    // here before a half-filled PassiveJoin is used.
    if (HasFailure()) return;
    // These three checks tie the private keys to the key package first, so a later failure points
    // at the join and not at mismatched input.
    EXPECT_EQ(*cs.hpke_public_key(j.priv.init_key.view()), j.kp.init_key);
    EXPECT_EQ(*cs.hpke_public_key(j.priv.encryption_key.view()), j.kp.leaf_node.encryption_key);
    EXPECT_EQ(*cs.signature_public_key(j.priv.signature_key.view()), j.kp.leaf_node.signature_key);

    auto staged = StagedWelcome::stage(j.welcome, j.kp, j.priv, j.tree, j.psks);
    ASSERT_TRUE(staged) << staged.error().message();
    const auto members = staged->members();
    ASSERT_GE(members.size(), 2u);
    EXPECT_TRUE(std::any_of(members.begin(), members.end(),
                            [&](const auto& m) { return m.leaf.value == staged->own_leaf().value; }));
    // The move gives staged up, so members() and own_leaf() are read before it.
    auto st = std::move(*staged).join();
    EXPECT_EQ(hex_of(st.secrets.epoch_authenticator), std::string(c.at("initial_epoch_authenticator").as_string()));
    EXPECT_TRUE(keys_match_tree(cs, st.keys, st.tree));
    EXPECT_EQ(st.suite(), cs.id());
  }
}

// A Welcome that was not made for us, or was changed in transit, is refused.
TEST(Join, RefusesWrongKeysAndMissingParts) {
  MLS_LOAD_VECTORS(all, "passive-client-welcome.json");
  const auto cases = testing::suite1_cases(all);
  ASSERT_FALSE(cases.empty());
  const auto& c = cases.front();
  {
    auto j = passive_join(c);
    // Any 32 bytes work as an X25519 private key, so the length is right and it is the decryption
    // that fails.
    j.priv.init_key = SecretBytes::copy_of(Bytes(32, 7));
    auto r = StagedWelcome::stage(j.welcome, j.kp, j.priv, j.tree, j.psks);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, MlsErrc::CryptoFailure);
  }
  {
    auto j = passive_join(c);
    // new_member holds the key package reference. With one bit changed no entry names our key
    // package, so stage reports InvalidContent and not a failed decryption.
    j.welcome.secrets.at(0).new_member.at(0) ^= 1;
    auto r = StagedWelcome::stage(j.welcome, j.kp, j.priv, j.tree, j.psks);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, MlsErrc::InvalidContent);
  }
  {
    auto j = passive_join(c);
    // The encrypted group info is also the context under which the group secrets were encrypted,
    // so a change to its last byte already keeps those from opening.
    j.welcome.encrypted_group_info.back() ^= 1;
    auto r = StagedWelcome::stage(j.welcome, j.kp, j.priv, j.tree, j.psks);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, MlsErrc::CryptoFailure);
  }
  // The tree came apart from the Welcome and is not given.
  for (const auto& cc : cases) {
    // Only a case that ships its tree separately can show this; where the tree is null, leaving it
    // out changes nothing.
    if (cc.at("ratchet_tree").is_null()) continue;
    auto j = passive_join(cc);
    auto r = StagedWelcome::stage(j.welcome, j.kp, j.priv, std::nullopt, j.psks);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, MlsErrc::InvalidContent);
    break;
  }
  // A PSK the Welcome names but we do not hold.
  for (const auto& cc : cases) {
    if (cc.at("external_psks").as_array().empty()) continue;
    auto j = passive_join(cc);
    // The missing PSK gets its own code, InvalidProposal, and does not surface as a CryptoFailure.
    j.psks.clear();
    auto r = StagedWelcome::stage(j.welcome, j.kp, j.priv, j.tree, j.psks);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, MlsErrc::InvalidProposal);
    break;
  }
}

}  // namespace
}  // namespace murmelo::e2e::mls
