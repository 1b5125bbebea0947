/*
 * Checks the index arithmetic of the tree against published tables for many sizes, then against a
 * tree of 8 leaves worked out by hand. The tables write a missing relative as null and the
 * functions return an empty optional, so two small converters bring both to one type before they
 * are compared.
 */
#include <gtest/gtest.h>

#include "mls/tree_math.h"
#include "mls/vectors.h"

namespace murmelo::e2e::mls {
namespace {

// Null becomes an empty optional, as for the children of a leaf or the parent of the root.
std::optional<std::uint32_t> opt(const boost::json::value& v) {
  if (v.is_null()) return std::nullopt;
  return v.to_number<std::uint32_t>();
}

std::optional<std::uint32_t> val(std::optional<NodeIndex> n) {
  if (!n) return std::nullopt;
  return n->value;
}

TEST(TreeMathVectors, EveryNodeOfEveryTree) {
  MLS_LOAD_VECTORS(all, "tree-math.json");
  ASSERT_FALSE(all.empty());
  for (const auto& v : all) {
    const auto& c = v.as_object();
    const LeafCount n{c.at("n_leaves").to_number<std::uint32_t>()};
    // A tree of n leaves has 2n - 1 nodes, for example 15 for 8. This stands before the loop
    // because the width bounds the indexes into the arrays.
    ASSERT_EQ(tree_math::node_width(n), c.at("n_nodes").to_number<std::uint32_t>());
    ASSERT_EQ(tree_math::root(n).value, c.at("root").to_number<std::uint32_t>());
    const auto& left = c.at("left").as_array();
    const auto& right = c.at("right").as_array();
    const auto& parent = c.at("parent").as_array();
    const auto& sibling = c.at("sibling").as_array();
    for (std::uint32_t i = 0; i < tree_math::node_width(n); ++i) {
      const NodeIndex x{i};
      ASSERT_EQ(val(tree_math::left(x)), opt(left[i])) << n.value << " " << i;
      ASSERT_EQ(val(tree_math::right(x)), opt(right[i])) << n.value << " " << i;
      // Parent and sibling need the tree size, since the root has neither. Left and right follow
      // from the index alone.
      ASSERT_EQ(val(tree_math::parent(x, n)), opt(parent[i])) << n.value << " " << i;
      ASSERT_EQ(val(tree_math::sibling(x, n)), opt(sibling[i])) << n.value << " " << i;
    }
  }
}

TEST(TreeMath, PathsAndAncestors) {
  const LeafCount n{8};
  // Node 4 is leaf 2 in a tree of nodes 0 to 14. Its path leaves out the node itself and ends with
  // the root, 7.
  auto dp = tree_math::direct_path(NodeIndex{4}, n);
  ASSERT_EQ(dp.size(), 3u);
  EXPECT_EQ(dp[0].value, 5u);
  EXPECT_EQ(dp[1].value, 3u);
  EXPECT_EQ(dp[2].value, 7u);
  // Holds the sibling of each step from the node up to just below the root: 6 beside 4, 1 beside 5
  // and 11 beside 3.
  auto cp = tree_math::copath(NodeIndex{4}, n);
  ASSERT_EQ(cp.size(), 3u);
  EXPECT_EQ(cp[0].value, 6u);
  EXPECT_EQ(cp[1].value, 1u);
  EXPECT_EQ(cp[2].value, 11u);
  EXPECT_TRUE(tree_math::direct_path(tree_math::root(n), n).empty());
  EXPECT_EQ(tree_math::common_ancestor(NodeIndex{0}, NodeIndex{6}).value, 3u);
  EXPECT_EQ(tree_math::common_ancestor(NodeIndex{0}, NodeIndex{8}).value, 7u);
  // A node counts as its own ancestor, so node 1, the parent of 2, is the answer here.
  EXPECT_EQ(tree_math::common_ancestor(NodeIndex{1}, NodeIndex{2}).value, 1u);
  EXPECT_EQ(tree_math::common_ancestor(NodeIndex{4}, NodeIndex{4}).value, 4u);
  // The second argument is the top of the subtree. Node 3 covers 0 to 6, so 2 is inside and 8 is
  // not.
  EXPECT_TRUE(tree_math::is_in_subtree(NodeIndex{2}, NodeIndex{3}));
  EXPECT_FALSE(tree_math::is_in_subtree(NodeIndex{3}, NodeIndex{2}));
  EXPECT_FALSE(tree_math::is_in_subtree(NodeIndex{8}, NodeIndex{3}));
  // A node outside the tree has no parent.
  EXPECT_FALSE(tree_math::parent(NodeIndex{15}, n));
  // Rounds up to a power of two: 5 becomes 8, and 1 already is one.
  EXPECT_EQ(tree_math::full_size(5).value, 8u);
  EXPECT_EQ(tree_math::full_size(1).value, 1u);
}

}  // namespace
}  // namespace murmelo::e2e::mls
