// A new group and the GroupInfo it exports, on both suites.
#include <gtest/gtest.h>

#include "mls/group_state.h"
#include "mls/transcript_hash.h"

namespace murmelo::e2e::mls {
namespace {

// Creates a one-member group from a signed leaf and its private keys, then checks the state and
// the exported GroupInfo against each other. make_identity supplies leaf and keys without a key
// package, since the creator joins through no Welcome. The second test passes keys or a group id
// that don't fit and expects create_group to refuse them.
struct Identity {
  LeafNode leaf;
  SecretBytes encryption_key;
  SecretBytes signature_key;
};

Identity make_identity(const CipherSuite& cs, std::string_view name) {
  auto enc = *cs.generate_hpke_key_pair();
  auto sig = *cs.generate_signature_key_pair();
  Identity id;
  id.leaf.encryption_key = enc.public_key;
  id.leaf.signature_key = sig.public_key;
  id.leaf.credential = Credential{BasicCredential{Bytes(name.begin(), name.end())}};
  id.leaf.capabilities = {{ProtocolVersion::mls10}, {cs.id()}, {}, {}, {CredentialType::basic}};
  id.leaf.leaf_node_source = Lifetime{0, ~std::uint64_t{0}};
  // The signature covers the fields set above, so they must be complete by now.
  id.leaf.signature = *sign_with_label(cs, sig.private_key.view(), "LeafNodeTBS", leaf_node_tbs(id.leaf, {}, LeafIndex{0}));
  id.encryption_key = std::move(enc.private_key);
  id.signature_key = std::move(sig.private_key);
  return id;
}

class GroupCreate : public ::testing::TestWithParam<CipherSuiteId> {};

TEST_P(GroupCreate, OneMemberGroupExportsAVerifiableGroupInfo) {
  const auto cs = *CipherSuite::get(GetParam());
  auto alice = make_identity(cs, "alice");
  const Bytes group_id{1, 2, 3, 4};
  // The private keys move into the group; from here on only alice.leaf is used.
  auto st = create_group(cs, group_id, alice.leaf, std::move(alice.encryption_key), std::move(alice.signature_key));
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(st->epoch(), 0u);
  EXPECT_EQ(st->suite(), cs.id());
  EXPECT_EQ(st->context.group_id, group_id);
  ASSERT_EQ(st->members().size(), 1u);
  EXPECT_EQ(st->members()[0].leaf.value, 0u);
  EXPECT_TRUE(keys_match_tree(cs, st->keys, st->tree));
  // 42 bytes is more than one 32-byte SHA-256 output, so the expansion has to go past its first
  // block.
  EXPECT_EQ(st->exporter(cs, "label", {}, 42).size(), 42u);

  auto gi = export_group_info(cs, *st);
  ASSERT_TRUE(gi) << gi.error().message();
  EXPECT_TRUE(verify_with_label(cs, alice.leaf.signature_key, "GroupInfoTBS", group_info_tbs(*gi), gi->signature));
  // No commit has happened at epoch 0, so the tag is taken over an empty confirmed transcript
  // hash.
  EXPECT_TRUE(transcript::verify_confirmation_tag(cs, st->secrets.confirmation_key.view(), {}, gi->confirmation_tag));
  const Extension* rt = find_extension(gi->extensions, ExtensionType::ratchet_tree);
  ASSERT_NE(rt, nullptr);
  // Rebuilds the tree from the extension as a joiner would; its hash must equal the one in the
  // signed group context.
  auto tree = RatchetTree::from_nodes(*tls::decode<RatchetTreeNodes>(rt->extension_data));
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->tree_hash(cs), gi->group_context.tree_hash);
  const Extension* ep = find_extension(gi->extensions, ExtensionType::external_pub);
  ASSERT_NE(ep, nullptr);
  // The external key pair is derived from the epoch's external secret, so deriving it again must
  // give the published key.
  EXPECT_EQ(*tls::decode<HPKEPublicKey>(ep->extension_data),
            cs.derive_hpke_key_pair(st->secrets.external_secret.view())->public_key);
  // Passing false leaves out the ratchet tree, so a joiner would need to get it some other way.
  auto without = export_group_info(cs, *st, false);
  ASSERT_TRUE(without);
  EXPECT_EQ(find_extension(without->extensions, ExtensionType::ratchet_tree), nullptr);
}

TEST_P(GroupCreate, KeysThatDoNotMatchTheLeafAreRefused) {
  const auto cs = *CipherSuite::get(GetParam());
  auto alice = make_identity(cs, "alice");
  auto other = make_identity(cs, "other");
  // Each call swaps in one wrong key, so each key is shown to be checked against the leaf. Alice's
  // keys are cloned because later calls need them again.
  auto r = create_group(cs, {1}, alice.leaf, std::move(other.encryption_key), alice.signature_key.clone());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, MlsErrc::InvalidLeafNode);
  r = create_group(cs, {1}, alice.leaf, alice.encryption_key.clone(), std::move(other.signature_key));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, MlsErrc::InvalidLeafNode);
  // Both keys fit this time; the empty group id is the only thing wrong, hence the different
  // error.
  r = create_group(cs, {}, alice.leaf, alice.encryption_key.clone(), alice.signature_key.clone());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, MlsErrc::InvalidContent);
}

INSTANTIATE_TEST_SUITE_P(Suites, GroupCreate,
                         ::testing::Values(CipherSuiteId::MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519,
                                           CipherSuiteId::MLS_128_MLKEM768X25519_AES128GCM_SHA256_Ed25519));

}  // namespace
}  // namespace murmelo::e2e::mls
