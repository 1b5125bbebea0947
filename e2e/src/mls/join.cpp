/*
 * Turns a Welcome into a group state, refusing it at the first check that fails. The key package's
 * init key opens the group secrets, these with any PSKs open the group info, and the group info
 * vouches for the tree by its hash. Only then are the signer and our own leaf looked up in the
 * tree, the private keys of our path rebuilt, and the epoch secrets derived and checked against
 * the confirmation tag. The order matters, as each step uses values that the one before it
 * produced or checked.
 */
#include "mls/join.h"

#include <algorithm>

#include "mls/transcript_hash.h"
#include "result/try.h"

namespace murmelo::e2e::mls {
namespace {


// Collects the PSKs in the order the Welcome lists them, since the combined secret depends on that
// order. One unknown or resumption PSK fails the whole join; if the caller gives the same id
// twice, the first is used. The secrets are cloned because the caller keeps its own.
MlsResult<SecretBytes> psk_secret_of(const CipherSuite& cs, const std::vector<PreSharedKeyID>& ids,
                                     const std::vector<ExternalPskSecret>& psks) {
  std::vector<key_schedule::PskInput> in;
  for (const auto& id : ids) {
    const auto* ext = std::get_if<ExternalPsk>(&id.psk);
    if (!ext) return mls_fail(MlsErrc::InvalidProposal, "resumption PSK not supported");
    auto it = std::find_if(psks.begin(), psks.end(), [&](const auto& p) { return p.psk_id == ext->psk_id; });
    if (it == psks.end()) return mls_fail(MlsErrc::InvalidProposal, "unknown PSK");
    in.push_back({id, it->psk.clone()});
  }
  return key_schedule::psk_secret(cs, in);
}

}  // namespace

MlsResult<StagedWelcome> StagedWelcome::stage(const Welcome& welcome, const KeyPackage& key_package,
                                              const KeyPackagePrivate& priv, std::optional<RatchetTreeNodes> nodes,
                                              const std::vector<ExternalPskSecret>& psks) {
  if (welcome.cipher_suite != key_package.cipher_suite) return mls_fail(MlsErrc::UnsupportedCipherSuite);
  VY_TRY(auto suite, CipherSuite::get(welcome.cipher_suite));
  const CipherSuite& cs = suite;

  const KeyPackageRef ref = key_package_ref(cs, key_package);
  auto entry = std::find_if(welcome.secrets.begin(), welcome.secrets.end(),
                            [&](const auto& s) { return s.new_member == ref; });
  if (entry == welcome.secrets.end()) return mls_fail(MlsErrc::InvalidContent, "no secrets for this key package");
  // The encrypted group info is the context of this decryption, so group secrets paired with a
  // different group info do not open.
  auto plain = decrypt_with_label(cs, crypto::HpkeRecipientKey{priv.init_key.view(), key_package.init_key}, "Welcome",
                                  welcome.encrypted_group_info, entry->encrypted_group_secrets);
  if (!plain) return std::unexpected(plain.error());
  auto secrets = tls::decode<GroupSecrets>(plain->view());
  if (!secrets) return std::unexpected(MlsError::decode(secrets.error()));
  VY_TRY(auto psk_secret, psk_secret_of(cs, secrets->psks, psks));

  // The key and nonce depend on both the joiner secret and the PSKs. A PSK with a known id but the
  // wrong value therefore shows up as a failed open just below.
  const auto welcome_secret = key_schedule::welcome_secret(cs, secrets->joiner_secret.view(), psk_secret.view());
  const auto key = key_schedule::welcome_key(cs, welcome_secret.view());
  const auto nonce = key_schedule::welcome_nonce(cs, welcome_secret.view());
  VY_TRY(auto gi_bytes, cs.open(key.view(), nonce.view(), {}, welcome.encrypted_group_info));
  auto gi = tls::decode<GroupInfo>(gi_bytes.view());
  if (!gi) return std::unexpected(MlsError::decode(gi.error()));
  if (gi->group_context.cipher_suite != welcome.cipher_suite) return mls_fail(MlsErrc::UnsupportedCipherSuite);
  if (gi->group_context.version != ProtocolVersion::mls10) return mls_fail(MlsErrc::UnsupportedVersion);

  if (!nodes) {
    const Extension* ext = find_extension(gi->extensions, ExtensionType::ratchet_tree);
    if (!ext) return mls_fail(MlsErrc::InvalidContent, "no ratchet tree");
    auto decoded = tls::decode<RatchetTreeNodes>(ext->extension_data);
    if (!decoded) return std::unexpected(MlsError::decode(decoded.error()));
    nodes = std::move(*decoded);
  }
  auto tree = RatchetTree::from_nodes(std::move(*nodes));
  if (!tree) return std::unexpected(tree.error());
  const GroupContext& ctx = gi->group_context;
  // The tree may come from the caller or from an extension, so it has to match the hash in the
  // context. This comes before the signature check because the signer's public key is itself read
  // from the tree.
  if (tree->tree_hash(cs) != ctx.tree_hash) return mls_fail(MlsErrc::InvalidTree, "tree hash");
  VY_TRY_VOID(tree->validate(cs, ctx.group_id));

  const LeafNode* signer = tree->leaf(gi->signer);
  if (!signer) return mls_fail(MlsErrc::InvalidSender, "group info signer");
  if (!verify_with_label(cs, signer->signature_key, "GroupInfoTBS", group_info_tbs(*gi), gi->signature)) {
    return mls_fail(MlsErrc::InvalidSignature, "group info");
  }

  // Our leaf is the one our key package brought (its encryption key picks
  // the few leaves worth comparing in full).
  const Bytes own_leaf_bytes = tls::encode(key_package.leaf_node);
  std::optional<LeafIndex> own;
  // Blank leaves give a null node and are passed over; the search stops at the first match.
  for (std::uint32_t l = 0; l < tree->leaf_count().value && !own; ++l) {
    const LeafNode* n = tree->leaf(LeafIndex{l});
    if (n && n->encryption_key == key_package.leaf_node.encryption_key && tls::encode(*n) == own_leaf_bytes) {
      own = LeafIndex{l};
    }
  }
  if (!own) return mls_fail(MlsErrc::InvalidTree, "our leaf is not in the tree");
  // A joiner cannot have signed its own Welcome. The path step below also counts on two different
  // leaves, whose common ancestor is then a parent node.
  if (own->value == gi->signer.value) return mls_fail(MlsErrc::InvalidSender, "group info signer");

  StagedWelcome out;
  GroupState& st = out.state_;
  const NodeIndex me = tree_math::to_node(*own);
  st.keys.emplace(me.value, priv.encryption_key.clone());
  if (secrets->path_secret) {
    // The committer's path secret at our common ancestor, then up our direct
    // path through the nodes its path set (the others are blank).
    const NodeIndex top = tree_math::common_ancestor(me, tree_math::to_node(gi->signer));
    // With eight leaves, let us be leaf 2 (node 4) and the signer leaf 0 (node 0). Our direct path
    // is 5, 3, 7 and the common ancestor is 3. Node 5 lies below it and is skipped, node 3 takes
    // the received secret as it is, and node 7 takes the secret derived from it once. If node 7 is
    // blank, no derivation happens for it.
    SecretBytes ps = secrets->path_secret->path_secret.clone();
    bool first = true;
    for (auto a : tree_math::direct_path(me, tree->leaf_count())) {
      if (!tree_math::is_in_subtree(top, a) || tree->is_blank(a)) continue;
      if (!first) ps = derive_secret(cs, ps.view(), "path");
      first = false;
      VY_TRY(auto kp, node_key_pair(cs, ps.view()));
      // The rebuilt public key has to equal the one in the tree, or we would store a private key
      // that cannot open what others encrypt to this node.
      if (kp.public_key != tree->node(a)->encryption_key()) {
        return mls_fail(MlsErrc::InvalidTree, "path secret does not match the tree");
      }
      st.keys.emplace(a.value, std::move(kp.private_key));
    }
    if (first) return mls_fail(MlsErrc::InvalidTree, "path secret for a blank node");
  }

  st.secrets = key_schedule::from_joiner(cs, secrets->joiner_secret.view(), psk_secret.view(), ctx);
  // The confirmation key comes from the secrets just derived, so a matching tag shows that we
  // reached the same epoch secrets as the committer.
  if (!transcript::verify_confirmation_tag(cs, st.secrets.confirmation_key.view(), ctx.confirmed_transcript_hash,
                                           gi->confirmation_tag)) {
    return mls_fail(MlsErrc::InvalidConfirmationTag);
  }
  st.interim_transcript_hash = transcript::interim_hash(cs, ctx.confirmed_transcript_hash, gi->confirmation_tag);
  st.confirmation_tag = gi->confirmation_tag;
  // ctx refers into gi, so it is copied here, before gi is moved into the result below.
  st.context = ctx;
  st.tree = std::move(*tree);
  st.own_leaf = *own;
  st.signature_key = priv.signature_key.clone();
  out.signer_ = gi->signer;
  out.group_info_ = std::move(*gi);
  return out;
}

}  // namespace murmelo::e2e::mls
