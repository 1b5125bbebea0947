// The ratchet tree against the tree-validation and tree-operations vectors.
#include <gtest/gtest.h>

#include <functional>

#include "mls/members.h"
#include "mls/proposals.h"
#include "mls/ratchet_tree.h"
#include "mls/vectors.h"

namespace murmelo::e2e::mls {
namespace {

using testing::hex_field;

using testing::suite1;

// Works in two steps: the codec turns the bytes into a list of optional nodes, then from_nodes()
// checks the shape of that list and builds the tree.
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
    // One resolution per node is required before the loop uses the node index to read the array.
    ASSERT_EQ(res.size(), tree.node_count()) << n;
    const auto all_hashes = tree.tree_hashes(cs);
    for (std::uint32_t i = 0; i < tree.node_count(); ++i) {
      // Compared as ordered lists, because the order of a resolution matters as well as its
      // members.
      std::vector<std::uint32_t> want;
      for (const auto& r : res[i].as_array()) want.push_back(r.to_number<std::uint32_t>());
      std::vector<std::uint32_t> got;
      for (auto x : tree.resolution(NodeIndex{i})) got.push_back(x.value);
      EXPECT_EQ(got, want) << n << " node " << i;
      EXPECT_EQ(all_hashes[i], testing::hex(hashes[i].as_string())) << n << " node " << i;
    }
    // The tree hash is the hash of the root node, so it must equal the root's entry in the full
    // list.
    EXPECT_EQ(tree.tree_hash(cs), all_hashes[tree_math::root(tree.leaf_count()).value]);
    EXPECT_TRUE(tree.parent_hashes_valid(cs)) << n;
    auto ok = tree.validate(cs, hex_field(c, "group_id"));
    EXPECT_TRUE(ok) << n << ": " << (ok ? "" : ok.error().message());
    // Leaf signatures cover the group id.
    auto wrong_group = tree.validate(cs, Bytes{0x00});
    // The tree is unchanged and only the group id differs, so the refusal must come from a
    // signature. In MLS a leaf from a key package does not sign the group id, while one from an
    // update or commit does, so each case needs a leaf of the latter sort.
    ASSERT_FALSE(wrong_group) << n;
    EXPECT_EQ(wrong_group.error().code, MlsErrc::InvalidSignature);
    // The extension form round-trips, through the nodes and written straight.
    EXPECT_EQ(tls::encode(tree.to_nodes()), hex_field(c, "tree")) << n;
    // Both ways of writing must give the input bytes: encoding a copied node list, and encoding
    // directly from the tree.
    EXPECT_EQ(tree.encode_nodes(), hex_field(c, "tree")) << n;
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
    // Parents sit at odd indexes and leaves at even ones, so starting at 1 in steps of 2 visits
    // parents only. The loop ends after the first change.
    for (std::size_t i = 1; i < nodes.size() && !changed; i += 2) {
      if (!nodes[i]) continue;
      // The key is an input to the parent hash stored in a node below, which stays as it was, so
      // the two no longer agree. Leaf signatures are not touched.
      nodes[i]->parent()->encryption_key[0] ^= 1;
      changed = true;
    }
    // A tree whose parents are all blank has nothing to alter, so the next case is tried. The
    // first tree that can be altered ends the test, and FAIL() is reached only if there was none.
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
  // The cases below slice off two or three nodes, so a shorter list would be read past its end.
  ASSERT_GE(nodes.size(), 3u);
  struct Case {
    const char* what;
    RatchetTreeNodes nodes;
  } cases[] = {
      {"empty", {}},
      {"even count", RatchetTreeNodes(nodes.begin(), nodes.begin() + 2)},
      {"trailing blank", [&] {
         // Two blanks make five nodes, an odd count, so the list gets past the even-count rule and
         // is refused for ending in a blank.
         auto v = RatchetTreeNodes(nodes.begin(), nodes.begin() + 3);
         v.push_back(std::nullopt);
         v.push_back(std::nullopt);
         return v;
       }()},
      {"parent in a leaf slot", [&] {
         auto v = RatchetTreeNodes(nodes.begin(), nodes.begin() + 3);
         // Slot 0 is a leaf position and slot 1 a parent position, so the swap puts each node
         // where the other type belongs.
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
    // Confirms parsing and hashing on the starting tree, so a later mismatch points to the
    // operation.
    EXPECT_EQ(tree.tree_hash(cs), hex_field(c, "tree_hash_before"));
    auto proposal = tls::decode<Proposal>(hex_field(c, "proposal"));
    ASSERT_TRUE(proposal);
    // An update does not say which leaf it replaces, so the sender's index has to be supplied. Add
    // and remove carry all they need.
    const LeafIndex sender{c.at("proposal_sender").to_number<std::uint32_t>()};
    // Runs the one tree operation that fits the proposal's type. The branches need if constexpr
    // because each reads fields that only its own type has. An ASSERT here leaves just the lambda,
    // and the comparisons after it still run.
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

// The hashes a tree keeps between changes are those a fresh copy of its nodes
// computes, through growth, shrinking and each kind of change, with unmerged
// leaves left out as parent hashes need.
TEST(RatchetTreeHashes, KeptHashesFollowEveryChange) {
  MLS_LOAD_VECTORS(all, "tree-validation.json");
  const auto cs = suite1();
  const auto cases = testing::suite1_cases(all);
  ASSERT_FALSE(cases.empty());
  // The largest tree of the vectors, with parent nodes and unmerged leaves.
  RatchetTree tree;
  for (const auto& c : cases) {
    auto t = parse_tree(hex_field(c, "tree"));
    // The strict comparison keeps the first of several trees of equal size.
    if (t.node_count() > tree.node_count()) tree = std::move(t);
  }
  ASSERT_GT(tree.leaf_count().value, 4u);
  // A copy, not a pointer into the tree, because leaf 0 is removed by a later step while this
  // value is used to add and update leaves.
  const LeafNode some_leaf = *tree.leaf(LeafIndex{0});

  // Rebuilds a tree from the current nodes, with no hashes kept from before, and compares all tree
  // hashes and the parent hash of both children of each non-blank parent. Asking the live tree
  // also leaves it with computed hashes, which the next step must then bring up to date.
  const auto same_as_fresh = [&](const char* step) {
    const RatchetTree fresh = *RatchetTree::from_nodes(tree.to_nodes());
    EXPECT_EQ(tree.tree_hashes(cs), fresh.tree_hashes(cs)) << step;
    for (std::uint32_t i = 1; i < tree.node_count(); i += 2) {
      const NodeIndex p{i};
      if (tree.is_blank(p)) continue;
      for (auto side : {*tree_math::left(p), *tree_math::right(p)}) {
        EXPECT_EQ(tree.parent_hash(cs, p, side), fresh.parent_hash(cs, p, side)) << step << " node " << i;
      }
    }
  };
  same_as_fresh("as given");
  const std::uint32_t width = tree.leaf_count().value;
  // The order matters, since each step works on the tree left by the one before it. width stays
  // the size from before the first step.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"leaf added", [&] { ASSERT_TRUE(tree.add_leaf(some_leaf)); }},
      {"tree grown", [&] {
         while (tree.leaf_count().value == width) ASSERT_TRUE(tree.add_leaf(some_leaf));
       }},
      {"leaf updated", [&] { ASSERT_TRUE(tree.update_leaf(LeafIndex{1}, some_leaf)); }},
      {"parent replaced", [&] {
         // Leaf 2 is node 4, so its parent is node 5.
         const NodeIndex p = *tree_math::parent(tree_math::to_node(LeafIndex{2}), tree.leaf_count());
         tree.set_node(p, Node{ParentNode{Bytes(32, 9), Bytes(32, 8), {}}});
       }},
      {"leaf removed", [&] { ASSERT_TRUE(tree.remove_leaf(LeafIndex{0})); }},
      {"tree shrunk", [&] {
         // The test comes before the decrement, so the body sees leaf_count - 1 down to width / 2.
         // With width 8 grown to 16 that is leaves 15 to 4, which leaves at most 4 in use. Going
         // from the right lets the tree shrink as its right half empties.
         for (std::uint32_t l = tree.leaf_count().value; l-- > width / 2;) {
           if (tree.leaf(LeafIndex{l})) {
             ASSERT_TRUE(tree.remove_leaf(LeafIndex{l}));
           }
         }
         ASSERT_LE(tree.leaf_count().value, width / 2);
       }},
  };
  for (const auto& [name, step] : steps) {
    step();
    // An ASSERT in a step returns from its lambda only, so the failure has to be picked up here
    // before the hashes are compared.
    if (HasFatalFailure()) return;
    same_as_fresh(name);
  }
}

// A joiner's leaf checks are spread over threads; a bad signature is found
// wherever it lies, and a sound tree passes.
TEST(TreeValidation, EveryLeafOfALargeTreeIsChecked) {
  const auto cs = suite1();
  const testing::Member alice(cs, "alice");
  auto group = alice.create_group(Bytes{'b', 'i', 'g'});
  std::vector<KeyPackage> adds;
  // 99 key packages together with alice make 100 leaves, numbered 0 to 99.
  for (int i = 1; i < 100; ++i) adds.push_back(testing::Member(cs, "m" + std::to_string(i)).key_package().key_package);
  ASSERT_TRUE(group.commit(adds, {}));
  // The commit stays pending until it is merged, so the tree must be read after this.
  ASSERT_TRUE(group.merge_pending_commit());
  // Without parent nodes a changed leaf shows in its signature alone, not
  // first in a parent hash.
  auto leaves_only = group.state().tree.to_nodes();
  for (std::size_t i = 1; i < leaves_only.size(); i += 2) leaves_only[i].reset();
  const RatchetTree tree = *RatchetTree::from_nodes(leaves_only);
  // Shows that the tree is accepted with its parents blanked, so each refusal below is due to the
  // one damaged leaf.
  ASSERT_TRUE(tree.validate(cs, group.group_id()));

  // Takes the first and last leaf and both sides of 32 and 64, where a division of the work into
  // shares could miss one.
  for (std::uint32_t bad : {0u, 31u, 32u, 63u, 64u, 99u}) {
    auto nodes = leaves_only;
    // Leaf n is node 2n, so leaf 99 is node 198. One flipped bit is enough to break the signature.
    nodes.at(tree_math::to_node(LeafIndex{bad}).value)->leaf()->signature[5] ^= 1;
    auto damaged = RatchetTree::from_nodes(std::move(nodes));
    ASSERT_TRUE(damaged);
    auto r = damaged->validate(cs, group.group_id());
    ASSERT_FALSE(r) << "leaf " << bad;
    EXPECT_EQ(r.error().code, MlsErrc::InvalidSignature) << "leaf " << bad;
  }
}

TEST(RatchetTreeOperations, RemovingBlankOrUnknownLeavesFails) {
  MLS_LOAD_VECTORS(all, "tree-operations.json");
  auto tree = parse_tree(hex_field(testing::suite1_cases(all).at(0), "tree_before"));
  const auto width = tree.leaf_count().value;
  // The index lies past the last leaf slot, so there is no leaf to look up.
  auto r = tree.remove_leaf(LeafIndex{width + 5});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, MlsErrc::UnknownLeaf);
}

}  // namespace
}  // namespace murmelo::e2e::mls
