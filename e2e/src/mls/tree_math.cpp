/*
 * Computes positions in a full binary tree stored as an array, with leaves at even indices and
 * parents at odd ones. A node's level is its number of trailing one bits, and moving up or down
 * changes only the bits around that level. The path functions repeat parent() until it returns
 * nothing at the root.
 */
#include "mls/tree_math.h"

#include <bit>

namespace murmelo::e2e::mls::tree_math {

LeafCount full_size(std::uint32_t n) {
  return LeafCount{std::bit_ceil(n == 0 ? 1u : n)};
}

std::uint32_t level(NodeIndex x) {
  return static_cast<std::uint32_t>(std::countr_one(x.value));
}

std::uint32_t node_width(LeafCount n) {
  return n.value == 0 ? 0 : 2 * (n.value - 1) + 1;
}

NodeIndex root(LeafCount n) {
  const std::uint32_t w = node_width(n);
  if (w == 0) return NodeIndex{0};
  // Four leaves make 7 nodes, with bit width 3, so the root is 3.
  return NodeIndex{(std::uint32_t{1} << (std::bit_width(w) - 1)) - 1};
}

NodeIndex to_node(LeafIndex l) { return NodeIndex{2 * l.value}; }
LeafIndex to_leaf(NodeIndex x) { return LeafIndex{x.value / 2}; }
bool is_leaf(NodeIndex x) { return (x.value & 1) == 0; }

std::optional<NodeIndex> left(NodeIndex x) {
  const auto k = level(x);
  if (k == 0) return std::nullopt;
  return NodeIndex{x.value ^ (std::uint32_t{1} << (k - 1))};
}

std::optional<NodeIndex> right(NodeIndex x) {
  const auto k = level(x);
  if (k == 0) return std::nullopt;
  return NodeIndex{x.value ^ (std::uint32_t{3} << (k - 1))};
}

std::optional<NodeIndex> parent(NodeIndex x, LeafCount n) {
  if (x.value >= node_width(n) || x == root(n)) return std::nullopt;
  const auto k = level(x);
  // Bit k+1 tells which side x is on: for node 5, k is 1 and b is 1, giving 7 ^ 4 = 3.
  const std::uint32_t b = (x.value >> (k + 1)) & 1;
  return NodeIndex{(x.value | (std::uint32_t{1} << k)) ^ (b << (k + 1))};
}

std::optional<NodeIndex> sibling(NodeIndex x, LeafCount n) {
  auto p = parent(x, n);
  if (!p) return std::nullopt;
  return x < *p ? right(*p) : left(*p);
}

std::vector<NodeIndex> direct_path(NodeIndex x, LeafCount n) {
  std::vector<NodeIndex> d;
  for (auto p = parent(x, n); p; p = parent(*p, n)) d.push_back(*p);
  return d;
}

std::vector<NodeIndex> copath(NodeIndex x, LeafCount n) {
  std::vector<NodeIndex> c;
  for (auto cur = x; auto s = sibling(cur, n);) {
    c.push_back(*s);
    // A sibling was found, so the parent exists.
    cur = *parent(cur, n);
  }
  return c;
}

bool is_in_subtree(NodeIndex x, NodeIndex y) {
  const auto k = level(y);
  return level(x) <= k && (x.value >> (k + 1)) == (y.value >> (k + 1));
}

NodeIndex common_ancestor(NodeIndex x, NodeIndex y) {
  if (is_in_subtree(x, y)) return y;
  if (is_in_subtree(y, x)) return x;
  std::uint32_t xv = x.value, yv = y.value;
  std::uint32_t k = 0;
  // Nodes 0 and 4 meet after three shifts, giving 0 + 4 - 1 = 3. Equal nodes returned above, so k
  // is at least 1 and k - 1 cannot wrap.
  while (xv != yv) {
    xv >>= 1;
    yv >>= 1;
    ++k;
  }
  return NodeIndex{(xv << k) + (std::uint32_t{1} << (k - 1)) - 1};
}

}  // namespace murmelo::e2e::mls::tree_math
