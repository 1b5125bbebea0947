// The ratchet tree against the tree-validation and tree-operations vectors.
#include <gtest/gtest.h>

#include "mls/proposals.h"
#include "mls/ratchet_tree.h"
#include "mls/vectors.h"

namespace murmelo::e2e::mls {
namespace {

using testing::hex_field;

using testing::suite1;

RatchetTree parse_tree(const Bytes& b) {
  auto nodes = tls::decode<RatchetTreeNodes>(b);
  EXPECT_TRUE(nodes);
  auto t = RatchetTree::from_nodes(std::move(*nodes));
  EXPECT_TRUE(t) << t.error().message();
  return std::move(*t);
}

TEST(TreeValidationVectors, ResolutionsHashesParentHashesSignatures) {
  MLS_LOAD_VECTORS(all, "tree-validation.json");
  const auto cases = testing::suite1_cases(all);
  ASSERT_FALSE(cases.empty());
  const auto cs = suite1();
  int n = 0;
  for (const auto& c : cases) {
    const auto tree = parse_tree(hex_field(c, "tree"));
    if (HasFailure()) return;
    const auto& res = c.at("resolutions").as_array();
    const auto& hashes = c.at("tree_hashes").as_array();
    ASSERT_EQ(res.size(), tree.node_count()) << n;
    const auto all_hashes = tree.tree_hashes(cs);
    for (std::uint32_t i = 0; i < tree.node_count(); ++i) {
      std::vector<std::uint32_t> want;
      for (const auto& r : res[i].as_array()) want.push_back(r.to_number<std::uint32_t>());
      std::vector<std::uint32_t> got;
      for (auto x : tree.resolution(NodeIndex{i})) got.push_back(x.value);
      EXPECT_EQ(got, want) << n << " node " << i;
      EXPECT_EQ(all_hashes[i], testing::hex(hashes[i].as_string())) << n << " node " << i;
    }
    EXPECT_EQ(tree.tree_hash(cs), all_hashes[tree_math::root(tree.leaf_count()).value]);
    EXPECT_TRUE(tree.parent_hashes_valid(cs)) << n;
    auto ok = tree.validate(cs, hex_field(c, "group_id"));
    EXPECT_TRUE(ok) << n << ": " << (ok ? "" : ok.error().message());
    // Leaf signatures cover the group id.
    auto wrong_group = tree.validate(cs, Bytes{0x00});
    ASSERT_FALSE(wrong_group) << n;
    EXPECT_EQ(wrong_group.error().code, MlsErrc::InvalidSignature);
    // The extension form round-trips.
    EXPECT_EQ(tls::encode(tree.to_nodes()), hex_field(c, "tree")) << n;
    ++n;
  }
}

TEST(TreeValidation, TamperedParentHashIsRefused) {
  MLS_LOAD_VECTORS(all, "tree-validation.json");
  const auto cs = suite1();
  for (const auto& c : testing::suite1_cases(all)) {
    auto nodes = *tls::decode<RatchetTreeNodes>(hex_field(c, "tree"));
    // The first non-blank parent node with a parent hash chain below it.
    bool changed = false;
    for (std::size_t i = 1; i < nodes.size() && !changed; i += 2) {
      if (!nodes[i]) continue;
      nodes[i]->parent()->encryption_key[0] ^= 1;
      changed = true;
    }
    if (!changed) continue;
    auto tree = RatchetTree::from_nodes(std::move(nodes));
    ASSERT_TRUE(tree);
    EXPECT_FALSE(tree->parent_hashes_valid(cs));
    auto r = tree->validate(cs, hex_field(c, "group_id"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, MlsErrc::InvalidParentHash);
    return;
  }
  FAIL() << "no tree with a parent node";
}

TEST(RatchetTreeShape, MalformedNodeListsAreRefused) {
  MLS_LOAD_VECTORS(all, "tree-validation.json");
  auto nodes = *tls::decode<RatchetTreeNodes>(hex_field(testing::suite1_cases(all).at(0), "tree"));
  ASSERT_GE(nodes.size(), 3u);
  struct Case {
    const char* what;
    RatchetTreeNodes nodes;
  } cases[] = {
      {"empty", {}},
      {"even count", RatchetTreeNodes(nodes.begin(), nodes.begin() + 2)},
      {"trailing blank", [&] {
         auto v = RatchetTreeNodes(nodes.begin(), nodes.begin() + 3);
         v.push_back(std::nullopt);
         v.push_back(std::nullopt);
         return v;
       }()},
      {"parent in a leaf slot", [&] {
         auto v = RatchetTreeNodes(nodes.begin(), nodes.begin() + 3);
         std::swap(v[0], v[1]);
         return v;
       }()},
  };
  for (auto& k : cases) {
    auto t = RatchetTree::from_nodes(std::move(k.nodes));
    ASSERT_FALSE(t) << k.what;
    EXPECT_EQ(t.error().code, MlsErrc::InvalidTree) << k.what;
  }
}

TEST(TreeOperationsVectors, AddUpdateRemove) {
  MLS_LOAD_VECTORS(all, "tree-operations.json");
  const auto cases = testing::suite1_cases(all);
  ASSERT_FALSE(cases.empty());
  const auto cs = suite1();
  for (const auto& c : cases) {
    auto tree = parse_tree(hex_field(c, "tree_before"));
    if (HasFailure()) return;
    EXPECT_EQ(tree.tree_hash(cs), hex_field(c, "tree_hash_before"));
    auto proposal = tls::decode<Proposal>(hex_field(c, "proposal"));
    ASSERT_TRUE(proposal);
    const LeafIndex sender{c.at("proposal_sender").to_number<std::uint32_t>()};
    std::visit(
        [&](auto& p) {
          using P = std::remove_cvref_t<decltype(p)>;
          if constexpr (std::is_same_v<P, Add>) {
            ASSERT_TRUE(tree.add_leaf(p.key_package.leaf_node));
          } else if constexpr (std::is_same_v<P, Update>) {
            ASSERT_TRUE(tree.update_leaf(sender, p.leaf_node));
          } else if constexpr (std::is_same_v<P, Remove>) {
            ASSERT_TRUE(tree.remove_leaf(p.removed));
          } else {
            FAIL() << "unexpected proposal type";
          }
        },
        *proposal);
    EXPECT_EQ(testing::to_hex(tls::encode(tree.to_nodes())), testing::to_hex(hex_field(c, "tree_after")));
    EXPECT_EQ(tree.tree_hash(cs), hex_field(c, "tree_hash_after"));
  }
}

TEST(RatchetTreeOperations, RemovingBlankOrUnknownLeavesFails) {
  MLS_LOAD_VECTORS(all, "tree-operations.json");
  auto tree = parse_tree(hex_field(testing::suite1_cases(all).at(0), "tree_before"));
  const auto width = tree.leaf_count().value;
  auto r = tree.remove_leaf(LeafIndex{width + 5});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, MlsErrc::UnknownLeaf);
}

}  // namespace
}  // namespace murmelo::e2e::mls
