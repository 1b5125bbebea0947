#include "mls/treekem.h"

#include <algorithm>
#include <optional>

#include "mls/parallel.h"

#include "crypto/random.h"
#include "result/try.h"

namespace murmelo::e2e::mls {
namespace {

// A thread's share of a commit's path secret seals: enough to be worth a thread.
constexpr std::size_t kSealsPerThread = 16;

// The child of parent p that is not above node x.
NodeIndex copath_child(NodeIndex p, NodeIndex x) {
  const NodeIndex l = *tree_math::left(p);
  return tree_math::is_in_subtree(x, l) ? *tree_math::right(p) : l;
}

bool excluded_leaf(NodeIndex n, std::span<const LeafIndex> excluded) {
  if (!tree_math::is_leaf(n)) return false;
  const auto l = tree_math::to_leaf(n);
  return std::any_of(excluded.begin(), excluded.end(), [&](LeafIndex e) { return e.value == l.value; });
}

std::vector<NodeIndex> encryption_targets(const RatchetTree& tree, NodeIndex p, NodeIndex from,
                                          std::span<const LeafIndex> excluded) {
  std::vector<NodeIndex> out;
  for (auto n : tree.resolution(copath_child(p, from))) {
    if (!excluded_leaf(n, excluded)) out.push_back(n);
  }
  return out;
}

// The sender's leaf and direct path as they stood, put back when a path does
// not check out (far cheaper than working on a copy of a large tree).
class PathUndo {
 public:
  PathUndo(RatchetTree& tree, LeafIndex sender) : tree_(tree) {
    const NodeIndex x = tree_math::to_node(sender);
    save(x);
    for (auto a : tree_math::direct_path(x, tree.leaf_count())) save(a);
  }
  PathUndo(const PathUndo&) = delete;
  PathUndo& operator=(const PathUndo&) = delete;
  ~PathUndo() {
    if (!kept_) {
      for (auto& [x, n] : saved_) tree_.set_node(x, std::move(n));
    }
  }
  void keep() { kept_ = true; }

 private:
  void save(NodeIndex x) {
    const Node* n = tree_.node(x);
    saved_.emplace_back(x, n ? std::optional<Node>(*n) : std::nullopt);
  }

  RatchetTree& tree_;
  std::vector<std::pair<NodeIndex, std::optional<Node>>> saved_;
  bool kept_ = false;
};

// Puts the leaf and the path's public keys in place, blanks the rest of the
// direct path and computes the parent hashes top down; returns the parent hash
// the new leaf must carry.
Bytes place_path(const CipherSuite& cs, RatchetTree& tree, LeafIndex sender, const std::vector<NodeIndex>& fdp,
                 const std::vector<HPKEPublicKey>& keys, const LeafNode& leaf) {
  const NodeIndex x = tree_math::to_node(sender);
  tree.set_node(x, Node{LeafNodeEntry{leaf}});
  for (auto a : tree_math::direct_path(x, tree.leaf_count())) tree.set_node(a, std::nullopt);
  for (std::size_t k = 0; k < fdp.size(); ++k) tree.set_node(fdp[k], Node{ParentNode{keys[k], {}, {}}});
  for (std::size_t k = fdp.size(); k-- > 1;) {
    Bytes ph = tree.parent_hash(cs, fdp[k], copath_child(fdp[k], x));
    auto n = *tree.node(fdp[k - 1]);
    n.parent()->parent_hash = std::move(ph);
    tree.set_node(fdp[k - 1], std::move(n));
  }
  if (fdp.empty()) return {};
  return tree.parent_hash(cs, fdp[0], copath_child(fdp[0], x));
}

// merge_update_path without putting the tree back on failure.
MlsResult<void> place_received_path(const CipherSuite& cs, RatchetTree& tree, LeafIndex sender,
                                    const UpdatePath& path, BytesView group_id) {
  if (!tree.leaf(sender)) return mls_fail(MlsErrc::UnknownLeaf);
  const LeafNode& leaf = path.leaf_node;
  if (leaf.source() != LeafNodeSource::commit) return mls_fail(MlsErrc::InvalidLeafNode, "not a commit leaf");
  if (!verify_with_label(cs, leaf.signature_key, "LeafNodeTBS", leaf_node_tbs(leaf, group_id, sender),
                         leaf.signature)) {
    return mls_fail(MlsErrc::InvalidSignature, "update path leaf");
  }
  const auto fdp = filtered_direct_path(tree, sender);
  if (path.nodes.size() != fdp.size()) return mls_fail(MlsErrc::InvalidTree, "update path length");
  std::vector<HPKEPublicKey> pubs;
  for (const auto& n : path.nodes) pubs.push_back(n.encryption_key);

  const Bytes ph = place_path(cs, tree, sender, fdp, pubs, leaf);
  if (*leaf.parent_hash() != ph) return mls_fail(MlsErrc::InvalidParentHash, "update path leaf");
  return {};
}

}  // namespace

MlsResult<HpkeKeyPair> node_key_pair(const CipherSuite& cs, BytesView path_secret) {
  const auto node_secret = derive_secret(cs, path_secret, "node");
  return cs.derive_hpke_key_pair(node_secret.view());
}

MlsResult<void> set_path_secret(const CipherSuite& cs, TreePrivateKeys& keys, NodeIndex x, BytesView path_secret) {
  VY_TRY(auto kp, node_key_pair(cs, path_secret));
  keys.insert_or_assign(x.value, std::move(kp.private_key));
  return {};
}

bool keys_match_tree(const CipherSuite& cs, const TreePrivateKeys& keys, const RatchetTree& tree) {
  for (const auto& [x, priv] : keys) {
    if (x >= tree.node_count() || tree.is_blank(NodeIndex{x})) return false;
    auto pub = cs.hpke_public_key(priv.view());
    if (!pub || *pub != tree.node(NodeIndex{x})->encryption_key()) return false;
  }
  return true;
}

std::vector<NodeIndex> filtered_direct_path(const RatchetTree& tree, LeafIndex l) {
  const NodeIndex x = tree_math::to_node(l);
  std::vector<NodeIndex> out;
  for (auto p : tree_math::direct_path(x, tree.leaf_count())) {
    if (!tree.subtree_blank(copath_child(p, x))) out.push_back(p);
  }
  return out;
}

MlsResult<CreatedUpdatePath> create_update_path(const CipherSuite& cs, RatchetTree& tree, LeafIndex sender,
                                                LeafNode leaf, BytesView signature_private_key,
                                                GroupContext& context, std::span<const LeafIndex> excluded) {
  VY_TRY(const auto signer, cs.signer(signature_private_key));
  return create_update_path(cs, tree, sender, std::move(leaf), signer, context, excluded);
}

MlsResult<CreatedUpdatePath> create_update_path(const CipherSuite& cs, RatchetTree& tree, LeafIndex sender,
                                                LeafNode leaf, const SignatureSigner& signer, GroupContext& context,
                                                std::span<const LeafIndex> excluded) {
  if (!tree.leaf(sender)) return mls_fail(MlsErrc::UnknownLeaf);
  const auto fdp = filtered_direct_path(tree, sender);

  // The leaf's key comes from its own secret; each path secret from the one below.
  auto leaf_secret = crypto::random_secret(cs.hash_size());
  if (!leaf_secret) return mls_fail(MlsErrc::CryptoFailure, "random");
  CreatedUpdatePath out;
  VY_TRY(auto leaf_kp, node_key_pair(cs, leaf_secret->view()));
  out.keys.emplace(tree_math::to_node(sender).value, std::move(leaf_kp.private_key));

  std::vector<HPKEPublicKey> pubs;
  SecretBytes prev = std::move(*leaf_secret);
  for (auto p : fdp) {
    SecretBytes ps = derive_secret(cs, prev.view(), "path");
    VY_TRY(auto kp, node_key_pair(cs, ps.view()));
    pubs.push_back(kp.public_key);
    out.keys.emplace(p.value, std::move(kp.private_key));
    prev = ps.clone();
    out.path_secrets.push_back(std::move(ps));
  }
  out.commit_secret = derive_secret(cs, prev.view(), "path");

  // The path goes into the tree itself; the copath nodes it is encrypted to
  // lie off the sender's direct path, so placing it changes none of them.
  PathUndo undo(tree, sender);
  leaf.encryption_key = leaf_kp.public_key;
  leaf.leaf_node_source = CommitSource{};
  const Bytes leaf_ph = place_path(cs, tree, sender, fdp, pubs, leaf);
  leaf.leaf_node_source = CommitSource{leaf_ph};
  leaf.signature = sign_with_label(signer, "LeafNodeTBS", leaf_node_tbs(leaf, context.group_id, sender));
  tree.set_node(tree_math::to_node(sender), Node{LeafNodeEntry{leaf}});

  context.tree_hash = tree.tree_hash(cs);
  const Bytes ctx = tls::encode(context);
  out.path.leaf_node = std::move(leaf);
  // Each path secret is sealed to every node of its copath's resolution. The seals
  // are independent, so a large copath's go on several threads; each lands in its own
  // place, and the path comes out in the same order whichever thread sealed what.
  struct Seal {
    std::size_t path_node;
    NodeIndex target;
  };
  std::vector<Seal> seals;
  for (std::size_t k = 0; k < fdp.size(); ++k) {
    for (auto n : encryption_targets(tree, fdp[k], tree_math::to_node(sender), excluded)) seals.push_back({k, n});
  }
  VY_TRY(const auto encryptor, LabelledEncryptor::make(cs, "UpdatePathNode", ctx));
  std::vector<std::optional<MlsResult<HPKECiphertext>>> sealed(seals.size());
  parallel_for(seals.size(), kSealsPerThread, [&](std::size_t i) {
    sealed[i] =
        encryptor.seal(tree.node(seals[i].target)->encryption_key(), out.path_secrets[seals[i].path_node].view());
  });
  for (std::size_t k = 0; k < fdp.size(); ++k) out.path.nodes.push_back(UpdatePathNode{pubs[k], {}});
  for (std::size_t i = 0; i < seals.size(); ++i) {
    auto& ct = *sealed[i];
    if (!ct) return std::unexpected(ct.error());
    out.path.nodes[seals[i].path_node].encrypted_path_secret.push_back(std::move(*ct));
  }
  undo.keep();
  return out;
}

MlsResult<void> merge_update_path(const CipherSuite& cs, RatchetTree& tree, LeafIndex sender,
                                  const UpdatePath& path, BytesView group_id) {
  if (!tree.leaf(sender)) return mls_fail(MlsErrc::UnknownLeaf);
  PathUndo undo(tree, sender);
  if (auto r = place_received_path(cs, tree, sender, path, group_id); !r) return r;
  undo.keep();
  return {};
}

MlsResult<ProcessedUpdatePath> process_update_path(const CipherSuite& cs, RatchetTree& tree, LeafIndex sender,
                                                   const UpdatePath& path, GroupContext& context,
                                                   LeafIndex receiver, TreePrivateKeys& keys,
                                                   std::span<const LeafIndex> excluded) {
  if (receiver.value == sender.value || !tree.leaf(receiver)) return mls_fail(MlsErrc::InvalidSender);
  const NodeIndex from = tree_math::to_node(sender);
  const NodeIndex me = tree_math::to_node(receiver);
  const auto fdp = filtered_direct_path(tree, sender);

  // The lowest path node above the receiver, and the node of its copath
  // resolution whose key the receiver holds (taken from the tree before merging).
  std::size_t k = 0;
  while (k < fdp.size() && !tree_math::is_in_subtree(me, fdp[k])) ++k;
  if (k == fdp.size()) return mls_fail(MlsErrc::InvalidTree, "no path node above the receiver");
  const auto targets = encryption_targets(tree, fdp[k], from, excluded);
  std::size_t pos = targets.size();
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (tree_math::is_in_subtree(me, targets[i]) && keys.contains(targets[i].value)) {
      pos = i;
      break;
    }
  }
  if (pos == targets.size()) return mls_fail(MlsErrc::InvalidTree, "no key for the update path");
  // The node's public key as the sender sealed to it; placing the path leaves it be.
  const HPKEPublicKey target_key = tree.node(targets[pos])->encryption_key();

  PathUndo undo(tree, sender);
  VY_TRY_VOID(place_received_path(cs, tree, sender, path, context.group_id));
  if (path.nodes[k].encrypted_path_secret.size() != targets.size()) {
    return mls_fail(MlsErrc::InvalidTree, "update path ciphertext count");
  }
  context.tree_hash = tree.tree_hash(cs);
  const Bytes ctx = tls::encode(context);
  auto secret = decrypt_with_label(cs, crypto::HpkeRecipientKey{keys.at(targets[pos].value).view(), target_key},
                                   "UpdatePathNode", ctx, path.nodes[k].encrypted_path_secret[pos]);
  if (!secret) return std::unexpected(secret.error());

  ProcessedUpdatePath out;
  out.path_secret = secret->clone();
  TreePrivateKeys fresh;
  SecretBytes ps = std::move(*secret);
  for (std::size_t i = k; i < fdp.size(); ++i) {
    if (i > k) ps = derive_secret(cs, ps.view(), "path");
    VY_TRY(auto kp, node_key_pair(cs, ps.view()));
    if (kp.public_key != path.nodes[i].encryption_key) {
      return mls_fail(MlsErrc::InvalidTree, "update path key does not match its secret");
    }
    fresh.emplace(fdp[i].value, std::move(kp.private_key));
  }
  out.commit_secret = derive_secret(cs, ps.view(), "path");

  // The sender's direct path is replaced: the receiver's old keys there go.
  for (auto a : tree_math::direct_path(from, tree.leaf_count())) keys.erase(a.value);
  for (auto& [x, priv] : fresh) keys.insert_or_assign(x, std::move(priv));
  undo.keep();
  return out;
}

}  // namespace murmelo::e2e::mls
