/*
 * Builds the state of a new one-member group, and reads members, exported secrets and signed group
 * information out of a state. create_group checks the given private keys against the leaf, puts
 * that leaf alone in a tree, and derives the epoch secrets from a context that has to be complete
 * by then. export_group_info later signs the context and the confirmation tag together with the
 * extensions a joiner needs.
 */
#include "mls/group_state.h"

#include "crypto/random.h"
#include "mls/transcript_hash.h"
#include "result/try.h"

namespace murmelo::e2e::mls {

// Blank leaves are skipped, so the indexes can have gaps: of four leaves with only leaf 1 blank,
// the result holds 0, 2 and 3. The node pointers lead into this state's tree and hold only while
// that tree is unchanged.
std::vector<GroupMember> GroupState::members() const {
  std::vector<GroupMember> out;
  for (std::uint32_t l = 0; l < tree.leaf_count().value; ++l) {
    if (const LeafNode* n = tree.leaf(LeafIndex{l})) out.push_back({LeafIndex{l}, n});
  }
  return out;
}

SecretBytes GroupState::exporter(const CipherSuite& cs, std::string_view label, BytesView ctx,
                                 std::size_t length) const {
  return key_schedule::exporter(cs, secrets.exporter_secret.view(), label, ctx, length);
}

MlsResult<GroupState> create_group(const CipherSuite& cs, Bytes group_id, LeafNode leaf, SecretBytes encryption_key,
                                   SecretBytes signature_key, std::vector<Extension> extensions) {
  if (group_id.empty()) return mls_fail(MlsErrc::InvalidContent, "empty group id");
  auto pub = cs.hpke_public_key(encryption_key.view());
  if (!pub || *pub != leaf.encryption_key) return mls_fail(MlsErrc::InvalidLeafNode, "encryption key");
  auto sig_pub = cs.signature_public_key(signature_key.view());
  if (!sig_pub || *sig_pub != leaf.signature_key) return mls_fail(MlsErrc::InvalidLeafNode, "signature key");
  RatchetTreeNodes nodes;
  nodes.emplace_back(Node{LeafNodeEntry{std::move(leaf)}});
  VY_TRY(auto tree, RatchetTree::from_nodes(std::move(nodes)));

  GroupState st;
  st.context.cipher_suite = cs.id();
  st.context.group_id = std::move(group_id);
  st.context.epoch = 0;
  st.context.tree_hash = tree.tree_hash(cs);
  st.context.extensions = std::move(extensions);
  auto init_secret = crypto::random_secret(cs.hash_size());
  if (!init_secret) return mls_fail(MlsErrc::CryptoFailure, "random");
  // The context goes into the derivation, so its group id, epoch, tree hash and extensions are all
  // set above; a field changed afterwards would no longer match the secrets.
  st.secrets = key_schedule::derive(cs, init_secret->view(), {}, {}, st.context);
  // Epoch 0 has no commit: the confirmed transcript is empty, and the interim one
  // follows from it and the tag, as a joiner from the group information computes it.
  st.confirmation_tag = transcript::confirmation_tag(cs, st.secrets.confirmation_key.view(), {});
  st.interim_transcript_hash = transcript::interim_hash(cs, {}, st.confirmation_tag);
  st.tree = std::move(tree);
  st.own_leaf = LeafIndex{0};
  // Keys are filed by node index, as in a joined state; leaf 0 is also node 0.
  st.keys.emplace(0, std::move(encryption_key));
  st.signature_key = std::move(signature_key);
  return st;
}

MlsResult<GroupInfo> export_group_info(const CipherSuite& cs, const GroupState& state, bool with_ratchet_tree) {
  VY_TRY(const auto signer, cs.signer(state.signature_key.view()));
  return export_group_info(cs, state, signer, with_ratchet_tree);
}

MlsResult<GroupInfo> export_group_info(const CipherSuite& cs, const GroupState& state, const SignatureSigner& signer,
                                       bool with_ratchet_tree) {
  GroupInfo gi;
  gi.group_context = state.context;
  if (with_ratchet_tree) {
    gi.extensions.push_back({ExtensionType::ratchet_tree, state.tree.encode_nodes()});
  }
  // Derived from the epoch's external secret, so repeated calls within an epoch give the same
  // pair. Only the public half goes out.
  VY_TRY(auto external, cs.derive_hpke_key_pair(state.secrets.external_secret.view()));
  // struct { HPKEPublicKey external_pub; } ExternalPub;
  gi.extensions.push_back({ExtensionType::external_pub, tls::encode(external.public_key)});
  gi.confirmation_tag = state.confirmation_tag;
  gi.signer = state.own_leaf;
  // Signed last, since the signed bytes are built from gi with its extensions, tag and signer in
  // place.
  gi.signature = sign_with_label(signer, "GroupInfoTBS", group_info_tbs(gi));
  return gi;
}

// The first match wins; the pointer leads into the given list and lives no longer than it.
const Extension* find_extension(const std::vector<Extension>& list, ExtensionType type) {
  for (const auto& e : list) {
    if (e.extension_type == type) return &e;
  }
  return nullptr;
}

}  // namespace murmelo::e2e::mls
