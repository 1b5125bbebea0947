/*
 * Holds the group's ratchet tree as an array, with leaves at even and parents at odd indices, and
 * computes its hashes. Changes replace whole nodes and then call changed, which drops the kept
 * hashes on the way to the root; hash_node fills them again on demand. Parent hashes build on the
 * same recursion with some leaves left out. A received tree goes through from_nodes for its shape
 * and then validate for its contents, whose steps rely on each other in order.
 */
#include "mls/ratchet_tree.h"

#include <algorithm>

#include "mls/parallel.h"

namespace murmelo::e2e::mls {

namespace {

bool contains(const std::vector<LeafIndex>& v, LeafIndex l) { return std::find(v.begin(), v.end(), l) != v.end(); }

// Whether one of the leaves lies below node x (or is x).
bool any_below(const std::vector<LeafIndex>& leaves, NodeIndex x) {
  // An empty list gives false, which is what lets a plain tree hash be kept at each node.
  return std::any_of(leaves.begin(), leaves.end(),
                     [&](LeafIndex l) { return tree_math::is_in_subtree(tree_math::to_node(l), x); });
}

// A thread's share of a joiner's leaf checks: enough signatures to be worth
// a thread.
constexpr std::size_t kLeafChecksPerThread = 32;

// The parent hash a node carries, if it carries one.
const Bytes* carried_parent_hash(const Node& n) {
  if (auto* p = n.parent()) return &p->parent_hash;
  return n.leaf()->parent_hash();
}

}  // namespace

MlsResult<RatchetTree> RatchetTree::from_nodes(RatchetTreeNodes nodes) {
  // n leaves have n - 1 parents between them, so a well-formed array has 2n - 1 entries, an odd
  // number.
  if (nodes.empty() || nodes.size() % 2 == 0) return mls_fail(MlsErrc::InvalidTree, "node count");
  if (!nodes.back()) return mls_fail(MlsErrc::InvalidTree, "trailing blank node");
  const std::size_t leaves = (nodes.size() + 1) / 2;
  if (leaves > kMaxTreeLeaves) return mls_fail(MlsErrc::InvalidTree, "too many leaves");
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i]) continue;
    const bool leaf_slot = i % 2 == 0;
    // Later code relies on this: it takes leaf() at even and parent() at odd indices without
    // checking for null.
    if (leaf_slot != (nodes[i]->leaf() != nullptr)) return mls_fail(MlsErrc::InvalidTree, "node type at position");
  }
  RatchetTree t;
  t.nodes_.reserve(nodes.size());
  for (auto& n : nodes) t.nodes_.push_back(n ? std::make_shared<const Node>(std::move(*n)) : nullptr);
  // Five nodes hold 3 leaves; the full size is 4 leaves, so two blank entries are added to make 7.
  t.resize(tree_math::full_size(static_cast<std::uint32_t>(leaves)));
  return t;
}

RatchetTreeNodes RatchetTree::to_nodes() const {
  std::size_t n = nodes_.size();
  while (n > 0 && !nodes_[n - 1]) --n;
  RatchetTreeNodes out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(nodes_[i] ? std::optional<Node>(*nodes_[i]) : std::nullopt);
  return out;
}

Bytes RatchetTree::encode_nodes() const {
  std::size_t n = nodes_.size();
  while (n > 0 && !nodes_[n - 1]) --n;
  // As optional<Node> ratchet_tree<V> writes it.
  tls::Writer w;
  const auto mark = w.begin_vector();
  for (std::size_t i = 0; i < n; ++i) {
    w.u8(nodes_[i] ? 1 : 0);
    if (nodes_[i]) tls::write(w, *nodes_[i]);
  }
  w.end_vector(mark);
  return w.take();
}

void RatchetTree::set_node(NodeIndex x, std::optional<Node> n) {
  // A new node is put in instead of writing to the old one, which copies of this tree may still
  // share.
  nodes_.at(x.value) = n ? std::make_shared<const Node>(std::move(*n)) : nullptr;
  changed(x);
}

void RatchetTree::changed(NodeIndex x) {
  // The direct path starts above x, so x itself has to be forgotten separately.
  hashes_.at(x.value).known = false;
  for (auto a : tree_math::direct_path(x, leaves_)) hashes_[a.value].known = false;
}

void RatchetTree::resize(LeafCount leaves) {
  // A node's subtree keeps its place when the tree grows or shrinks, so the
  // hashes kept for the nodes that stay hold.
  leaves_ = leaves;
  nodes_.resize(tree_math::node_width(leaves));
  hashes_.resize(nodes_.size());
}

const LeafNode* RatchetTree::leaf(LeafIndex l) const {
  // An index past the end and a blank leaf both give null, so callers can pass an index taken from
  // a message.
  if (l.value >= leaves_.value) return nullptr;
  const auto& n = nodes_[tree_math::to_node(l).value];
  return n ? n->leaf() : nullptr;
}

std::vector<NodeIndex> RatchetTree::resolution(NodeIndex x) const {
  std::vector<NodeIndex> out;
  resolve(x, out);
  return out;
}

// A non-blank node stands for its subtree, followed by its unmerged leaves, which do not know its
// key. If node 3 is set and has leaf 2 unmerged, the result is nodes 3 and 4; if node 1 is blank
// over two set leaves, it is nodes 0 and 2.
void RatchetTree::resolve(NodeIndex x, std::vector<NodeIndex>& out) const {
  // Depth is at most the tree height (31), so recursion stays bounded.
  const auto& n = nodes_.at(x.value);
  if (n) {
    out.push_back(x);
    if (auto* p = n->parent()) {
      for (auto l : p->unmerged_leaves) out.push_back(tree_math::to_node(l));
    }
    return;
  }
  if (tree_math::is_leaf(x)) return;
  resolve(*tree_math::left(x), out);
  resolve(*tree_math::right(x), out);
}

bool RatchetTree::subtree_blank(NodeIndex x) const {
  if (nodes_.at(x.value)) return false;
  if (tree_math::is_leaf(x)) return true;
  return subtree_blank(*tree_math::left(x)) && subtree_blank(*tree_math::right(x));
}

// Computes the tree hash of x as if the excluded leaves were blank and missing from all unmerged
// lists. Subtrees without an excluded leaf hash the same either way, so their kept hashes are used
// and filled even during a parent hash computation.
Bytes RatchetTree::hash_node(const CipherSuite& cs, NodeIndex x, const std::vector<LeafIndex>& excluded) const {
  // A hash that leaves leaves out is not the node's own, so it is not kept.
  const bool keep = !any_below(excluded, x);
  KeptHash& kept = hashes_[x.value];
  if (keep && kept.known) return Bytes(kept.value.begin(), kept.value.end());
  // struct {
  //     NodeType node_type;
  //     select (TreeHashInput.node_type) {
  //         case leaf:   LeafNodeHashInput leaf_node;
  //         case parent: ParentNodeHashInput parent_node;
  //     };
  // } TreeHashInput;
  tls::Writer w;
  const auto& n = nodes_[x.value];
  if (tree_math::is_leaf(x)) {
    // struct {
    //     uint32 leaf_index;
    //     optional<LeafNode> leaf_node;
    // } LeafNodeHashInput;
    const auto l = tree_math::to_leaf(x);
    w.u8(static_cast<std::uint8_t>(NodeType::leaf));
    w.u32(l.value);
    if (n && !contains(excluded, l)) {
      w.u8(1);
      tls::write(w, *n->leaf());
    } else {
      w.u8(0);
    }
  } else {
    // struct {
    //     optional<ParentNode> parent_node;
    //     opaque left_hash<V>;
    //     opaque right_hash<V>;
    // } ParentNodeHashInput;
    const auto lh = hash_node(cs, *tree_math::left(x), excluded);
    const auto rh = hash_node(cs, *tree_math::right(x), excluded);
    w.u8(static_cast<std::uint8_t>(NodeType::parent));
    if (n) {
      w.u8(1);
      if (excluded.empty()) {
        tls::write(w, *n->parent());
      } else {
        ParentNode p = *n->parent();
        // The list is edited in a copy, because the node is shared and must still hash with its
        // full list elsewhere.
        std::erase_if(p.unmerged_leaves, [&](LeafIndex l) { return contains(excluded, l); });
        tls::write(w, p);
      }
    } else {
      w.u8(0);
    }
    w.opaque(lh);
    w.opaque(rh);
  }
  auto h = cs.hash(w.bytes());
  // A digest of another length would not fit the fixed array, so it is returned without being
  // kept.
  if (keep && h.size() == kept.value.size()) {
    std::copy(h.begin(), h.end(), kept.value.begin());
    kept.known = true;
  }
  return h;
}

Bytes RatchetTree::tree_hash(const CipherSuite& cs) const { return tree_hash(cs, tree_math::root(leaves_)); }

Bytes RatchetTree::tree_hash(const CipherSuite& cs, NodeIndex x) const { return hash_node(cs, x, {}); }

std::vector<Bytes> RatchetTree::tree_hashes(const CipherSuite& cs) const {
  std::vector<Bytes> all(nodes_.size());
  if (nodes_.empty()) return all;
  all[tree_math::root(leaves_).value] = hash_node(cs, tree_math::root(leaves_), {});
  // Hashing the root keeps every node's hash.
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Each digest must have been kept for this: an entry whose hash is not known stays empty.
    if (hashes_[i].known) all[i] = Bytes(hashes_[i].value.begin(), hashes_[i].value.end());
  }
  return all;
}

// The parent must not be blank, as it is dereferenced unchecked. Its unmerged leaves are left out
// of the sibling's hash because they were added after the parent's key was set, so the hash
// recovers the sibling as it was then.
Bytes RatchetTree::parent_hash(const CipherSuite& cs, NodeIndex parent, NodeIndex sibling) const {
  const ParentNode& p = *nodes_.at(parent.value)->parent();
  // struct {
  //     HPKEPublicKey encryption_key;
  //     opaque parent_hash<V>;
  //     opaque original_sibling_tree_hash<V>;
  // } ParentHashInput;
  tls::Writer w;
  w.opaque(p.encryption_key);
  w.opaque(p.parent_hash);
  w.opaque(hash_node(cs, sibling, p.unmerged_leaves));
  return cs.hash(w.bytes());
}

bool RatchetTree::parent_hashes_valid(const CipherSuite& cs) const {
  for (std::uint32_t i = 1; i < nodes_.size(); i += 2) {
    const NodeIndex p{i};
    if (!nodes_[i]) continue;
    const auto& unmerged = nodes_[i]->parent()->unmerged_leaves;
    const NodeIndex l = *tree_math::left(p);
    const NodeIndex r = *tree_math::right(p);
    auto linked = [&](NodeIndex child, NodeIndex sibling) {
      const Bytes expected = parent_hash(cs, p, sibling);
      for (auto d : resolution(child)) {
        // A leaf unmerged at p joined after p was set, so it cannot be the one that links to it.
        if (tree_math::is_leaf(d) && contains(unmerged, tree_math::to_leaf(d))) continue;
        const Bytes* ph = carried_parent_hash(*nodes_[d.value]);
        if (ph && *ph == expected) return true;
      }
      return false;
    };
    // The path that set p came up through either child, so a link from one side is enough.
    if (!linked(l, r) && !linked(r, l)) return false;
  }
  return true;
}

MlsResult<void> RatchetTree::validate(const CipherSuite& cs, BytesView group_id) const {
  // Unmerged leaves: non-blank leaves below the node, listed at every non-blank
  // node between them and it.
  for (std::uint32_t i = 1; i < nodes_.size(); i += 2) {
    if (!nodes_[i]) continue;
    for (auto l : nodes_[i]->parent()->unmerged_leaves) {
      // This has to precede the parent hash check, which dereferences each node of a resolution; a
      // blank unmerged leaf would be a null pointer there.
      if (l.value >= leaves_.value || !leaf(l)) return mls_fail(MlsErrc::InvalidTree, "unmerged leaf is blank");
      const NodeIndex ln = tree_math::to_node(l);
      if (!tree_math::is_in_subtree(ln, NodeIndex{i})) {
        return mls_fail(MlsErrc::InvalidTree, "unmerged leaf outside its node");
      }
      for (auto a : tree_math::direct_path(ln, leaves_)) {
        // Only nodes strictly between the leaf and node i are checked here; those above i need not
        // list the leaf.
        if (a.value == i) break;
        if (nodes_[a.value] && !contains(nodes_[a.value]->parent()->unmerged_leaves, l)) {
          return mls_fail(MlsErrc::InvalidTree, "unmerged leaf missing below its node");
        }
      }
    }
  }
  if (!parent_hashes_valid(cs)) return mls_fail(MlsErrc::InvalidParentHash);
  enum Verdict : std::uint8_t { fine, reserved_source, bad_signature };
  std::vector<Verdict> verdicts(leaves_.value, fine);
  // The count includes blank slots: 32 slots run inline, and 64 are the fewest that bring in a
  // second thread. The work only reads nodes and writes its own verdict, so it must not call the
  // hash functions, which write to hashes_.
  parallel_for(leaves_.value, kLeafChecksPerThread, [&](std::size_t i) {
    const LeafIndex l{static_cast<std::uint32_t>(i)};
    const LeafNode* ln = leaf(l);
    if (!ln) return;
    if (ln->source() == LeafNodeSource::reserved) {
      verdicts[i] = reserved_source;
    } else if (!verify_with_label(cs, ln->signature_key, "LeafNodeTBS", leaf_node_tbs(*ln, group_id, l),
                                  ln->signature)) {
      verdicts[i] = bad_signature;
    }
  });
  // The lowest failing leaf decides, as a check in leaf order would.
  for (const auto v : verdicts) {
    if (v == reserved_source) return mls_fail(MlsErrc::InvalidLeafNode);
    if (v == bad_signature) return mls_fail(MlsErrc::InvalidSignature, "leaf node");
  }
  return {};
}

MlsResult<LeafIndex> RatchetTree::add_leaf(LeafNode leaf_node) {
  std::uint32_t l = 0;
  while (l < leaves_.value && nodes_[2 * l]) ++l;
  if (l == leaves_.value) {
    if (leaves_.value >= kMaxTreeLeaves) return mls_fail(MlsErrc::InvalidTree, "too many leaves");
    // Doubling leaves old nodes at their indices. A full tree of 4 leaves grows to 8, and the new
    // leaf 4 lands at node 8 under the blank parents 9, 11 and 7.
    resize(LeafCount{leaves_.value == 0 ? 1 : leaves_.value * 2});
  }
  const LeafIndex li{l};
  const NodeIndex x = tree_math::to_node(li);
  for (auto a : tree_math::direct_path(x, leaves_)) {
    if (const auto& n = nodes_[a.value]) {
      // The parent is copied before its list grows, so a tree of the previous epoch sharing the
      // node does not see the new leaf.
      auto changed_parent = std::make_shared<Node>(*n);
      changed_parent->parent()->unmerged_leaves.push_back(li);
      nodes_[a.value] = std::move(changed_parent);
    }
  }
  nodes_[x.value] = std::make_shared<const Node>(Node{LeafNodeEntry{std::move(leaf_node)}});
  changed(x);
  return li;
}

MlsResult<void> RatchetTree::update_leaf(LeafIndex l, LeafNode leaf_node) {
  if (!leaf(l)) return mls_fail(MlsErrc::UnknownLeaf);
  const NodeIndex x = tree_math::to_node(l);
  nodes_[x.value] = std::make_shared<const Node>(Node{LeafNodeEntry{std::move(leaf_node)}});
  // The replaced leaf's holder may know the old keys above it, so these nodes are blanked until a
  // path sets them again.
  for (auto a : tree_math::direct_path(x, leaves_)) nodes_[a.value].reset();
  changed(x);
  return {};
}

MlsResult<void> RatchetTree::remove_leaf(LeafIndex l) {
  if (!leaf(l)) return mls_fail(MlsErrc::UnknownLeaf);
  const NodeIndex x = tree_math::to_node(l);
  nodes_[x.value].reset();
  for (auto a : tree_math::direct_path(x, leaves_)) nodes_[a.value].reset();
  // Runs before truncate, while leaves_ still describes the tree whose path was blanked.
  changed(x);
  truncate();
  return {};
}

void RatchetTree::truncate() {
  while (leaves_.value > 1) {
    const std::uint32_t half = leaves_.value / 2;
    bool right_blank = true;
    // With 8 leaves this scans nodes 8 to 14. If all are blank, the tree shrinks to nodes 0 to 6
    // and the next round scans nodes 4 to 6. The loop stops at one leaf, so even a tree emptied by
    // removals keeps a slot.
    for (std::uint32_t i = 2 * half; i < nodes_.size() && right_blank; ++i) right_blank = !nodes_[i];
    if (!right_blank) break;
    resize(LeafCount{half});
  }
}

}  // namespace murmelo::e2e::mls
