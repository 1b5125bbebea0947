// The ratchet tree (RFC 9420 sections 4, 7 and 12.1): nodes in array form,
// resolution, tree hash, parent hash, the checks a joiner makes on a tree it is
// given, and the changes that Add, Update and Remove make.
//
// The tree is kept full (2^k leaves). Nodes are shared between copies and
// never changed in place (a change puts in a new node), so copying a tree for
// the next epoch copies pointers, not leaves. Each node's tree hash is kept
// once computed, until a change below it, so an epoch's commit rehashes only
// its path. That makes even the const hash calls unsafe from two threads at
// once; like the rest of a group's state, a tree is used by one task at a
// time.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "mls/cipher_suite.h"
#include "mls/error.h"
#include "mls/node.h"
#include "mls/tree_math.h"

namespace murmelo::e2e::mls {

// The most leaves a tree may have here (groups are chats of people's devices).
inline constexpr std::uint32_t kMaxTreeLeaves = std::uint32_t{1} << 16;

class RatchetTree {
 public:
  RatchetTree() = default;

  // From the ratchet_tree extension form: leaves at even and parents at odd
  // positions, an odd count, no trailing blank; padded with blanks to full size.
  static MlsResult<RatchetTree> from_nodes(RatchetTreeNodes nodes);
  // The extension form: trailing blank nodes trimmed.
  [[nodiscard]] RatchetTreeNodes to_nodes() const;
  // tls::encode(to_nodes()) without the copy.
  [[nodiscard]] Bytes encode_nodes() const;

  [[nodiscard]] LeafCount leaf_count() const { return leaves_; }
  [[nodiscard]] std::uint32_t node_count() const { return static_cast<std::uint32_t>(nodes_.size()); }
  // The node at x; null when blank.
  [[nodiscard]] const Node* node(NodeIndex x) const { return nodes_.at(x.value).get(); }
  [[nodiscard]] const LeafNode* leaf(LeafIndex l) const;
  [[nodiscard]] bool is_blank(NodeIndex x) const { return !nodes_.at(x.value); }

  // The resolution of a node (section 4.1.1).
  [[nodiscard]] std::vector<NodeIndex> resolution(NodeIndex x) const;
  // Whether the resolution is empty: the whole subtree is blank.
  [[nodiscard]] bool subtree_blank(NodeIndex x) const;

  // The tree hash of the root, of one node, or of every node in node order.
  [[nodiscard]] Bytes tree_hash(const CipherSuite& cs) const;
  [[nodiscard]] Bytes tree_hash(const CipherSuite& cs, NodeIndex x) const;
  [[nodiscard]] std::vector<Bytes> tree_hashes(const CipherSuite& cs) const;

  // The parent hash that a child of `parent` on the side away from `sibling`
  // must carry (section 7.9).
  [[nodiscard]] Bytes parent_hash(const CipherSuite& cs, NodeIndex parent, NodeIndex sibling) const;
  // Every non-blank parent node is linked to a descendant by its parent hash.
  [[nodiscard]] bool parent_hashes_valid(const CipherSuite& cs) const;

  // The checks of a tree received from others: unmerged leaves consistent,
  // parent hashes valid, every leaf signed over its group and position (a
  // large tree's leaves are checked on several threads; the error is the
  // lowest failing leaf's, as in order). InvalidTree, InvalidParentHash or
  // InvalidSignature.
  [[nodiscard]] MlsResult<void> validate(const CipherSuite& cs, BytesView group_id) const;

  // Add (section 12.1.1): into the leftmost blank leaf, growing the tree when
  // full; the new leaf becomes unmerged at the non-blank nodes above it.
  // InvalidTree when the tree would grow past kMaxTreeLeaves.
  MlsResult<LeafIndex> add_leaf(LeafNode leaf);
  // Update (section 12.1.2): replaces the leaf and blanks its direct path.
  MlsResult<void> update_leaf(LeafIndex l, LeafNode leaf);
  // Puts a node in place as it stands (the leaf and parents an UpdatePath
  // brings); the caller keeps the tree's invariants.
  void set_node(NodeIndex x, std::optional<Node> n);
  // Remove (section 12.1.3): blanks the leaf and its direct path, then drops the
  // right half of the tree while it is all blank.
  MlsResult<void> remove_leaf(LeafIndex l);

 private:
  Bytes hash_node(const CipherSuite& cs, NodeIndex x, const std::vector<LeafIndex>& excluded) const;
  void resolve(NodeIndex x, std::vector<NodeIndex>& out) const;
  // Forgets the kept hashes of x and the nodes above it.
  void changed(NodeIndex x);
  void resize(LeafCount leaves);
  void truncate();

  std::vector<std::shared_ptr<const Node>> nodes_;
  LeafCount leaves_{0};
  // Tree hashes by node index (both suites hash with SHA-256). A kept hash
  // implies kept hashes for the whole subtree below it.
  struct KeptHash {
    std::array<std::uint8_t, 32> value{};
    bool known = false;
  };
  mutable std::vector<KeptHash> hashes_;
};

}  // namespace murmelo::e2e::mls
