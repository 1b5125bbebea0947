// Array representation of the ratchet tree (RFC 9420 appendix C): leaves at even
// node indexes, parents at odd ones, the tree always full (2^k leaves). Leaf and
// node indexes are distinct types so that one cannot be passed for the other.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

#include "mls/tls_codec.h"

namespace murmelo::e2e::mls {

// uint32 leaf_index (on the wire as a plain uint32)
struct LeafIndex {
  std::uint32_t value = 0;
  MLS_FIELDS(value)
  friend auto operator<=>(const LeafIndex&, const LeafIndex&) = default;
};

struct NodeIndex {
  std::uint32_t value = 0;
  MLS_FIELDS(value)
  friend auto operator<=>(const NodeIndex&, const NodeIndex&) = default;
};

// The number of leaves of a full tree.
struct LeafCount {
  std::uint32_t value = 0;
  friend auto operator<=>(const LeafCount&, const LeafCount&) = default;
};

// The most leaves a tree may have; node indexes then still fit in 32 bits.
inline constexpr std::uint32_t kMaxLeaves = std::uint32_t{1} << 30;

namespace tree_math {

// The smallest power of two at or above n (n >= 1).
LeafCount full_size(std::uint32_t n);

std::uint32_t level(NodeIndex x);
std::uint32_t node_width(LeafCount n);
NodeIndex root(LeafCount n);

NodeIndex to_node(LeafIndex l);
// The leaf at node x; x must be even.
LeafIndex to_leaf(NodeIndex x);
bool is_leaf(NodeIndex x);

// Children of a parent node; nullopt for a leaf.
std::optional<NodeIndex> left(NodeIndex x);
std::optional<NodeIndex> right(NodeIndex x);
// nullopt for the root (or a node outside a tree of n leaves).
std::optional<NodeIndex> parent(NodeIndex x, LeafCount n);
std::optional<NodeIndex> sibling(NodeIndex x, LeafCount n);

// From the leaf's parent up to the root.
std::vector<NodeIndex> direct_path(NodeIndex x, LeafCount n);
// The sibling of each node of {x} + direct_path(x) without the root.
std::vector<NodeIndex> copath(NodeIndex x, LeafCount n);

// Whether x lies in the subtree rooted at y.
bool is_in_subtree(NodeIndex x, NodeIndex y);

// The lowest common ancestor of two nodes.
NodeIndex common_ancestor(NodeIndex x, NodeIndex y);

}  // namespace tree_math
}  // namespace murmelo::e2e::mls
