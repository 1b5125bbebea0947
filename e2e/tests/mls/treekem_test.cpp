// TreeKEM against the treekem vectors, and the ways a received path is refused.
#include <gtest/gtest.h>

#include <algorithm>

#include "mls/treekem.h"
#include "mls/vectors.h"

namespace murmelo::e2e::mls {
namespace {

using testing::hex;
using testing::hex_field;
using testing::to_hex;

CipherSuite suite1() { return *CipherSuite::get(CipherSuiteId::MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519); }

// The private side of one group member. The entries in keys are looked up by node index, not leaf
// index, and can cover parent nodes as well as the member's own leaf.
struct Member {
  LeafIndex leaf;
  Bytes signature_priv;
  TreePrivateKeys keys;
};

// The starting state of one vector. The tree operations change the tree, context and keys they are
// given, so the tests run them on copies and keep this one as the baseline to compare with.
struct Case {
  RatchetTree tree;
  GroupContext context;
  std::vector<Member> members;
};

// The secrets are duplicated through an explicit clone() for each entry. Each trial then owns its
// keys, and the updates made by process_update_path do not leak into the next receiver's run.
TreePrivateKeys clone_keys(const TreePrivateKeys& k) {
  TreePrivateKeys out;
  for (const auto& [x, s] : k) out.emplace(x, s.clone());
  return out;
}

Case load_case(const CipherSuite& cs, const boost::json::object& c) {
  Case out;
  auto nodes = tls::decode<RatchetTreeNodes>(hex_field(c, "ratchet_tree"));
  EXPECT_TRUE(nodes);
  out.tree = *RatchetTree::from_nodes(std::move(*nodes));
  out.context.cipher_suite = cs.id();
  out.context.group_id = hex_field(c, "group_id");
  out.context.epoch = c.at("epoch").to_number<std::uint64_t>();
  out.context.confirmed_transcript_hash = hex_field(c, "confirmed_transcript_hash");
  // Computed from the tree just loaded, not read from the vector, so this must come after
  // from_nodes. The context then describes the very tree that the paths are applied to.
  out.context.tree_hash = out.tree.tree_hash(cs);
  for (const auto& v : c.at("leaves_private").as_array()) {
    const auto& o = v.as_object();
    Member m;
    m.leaf = LeafIndex{o.at("index").to_number<std::uint32_t>()};
    m.signature_priv = hex_field(o, "signature_priv");
    // The vector gives a leaf index, but keys are filed by node index. In the array form of the
    // tree leaves sit at even positions, so leaf 3 is filed under node 6.
    m.keys.emplace(tree_math::to_node(m.leaf).value, SecretBytes::copy_of(hex_field(o, "encryption_priv")));
    for (const auto& p : o.at("path_secrets").as_array()) {
      const auto& po = p.as_object();
      // The vector already numbers these entries by node, so no to_node conversion is wanted here.
      EXPECT_TRUE(set_path_secret(cs, m.keys, NodeIndex{po.at("node").to_number<std::uint32_t>()},
                                  hex_field(po, "path_secret")));
    }
    out.members.push_back(std::move(m));
  }
  return out;
}

TEST(TreeKemVectors, ProcessMergeAndCreate) {
  MLS_LOAD_VECTORS(all, "treekem.json");
  const auto cases = testing::suite1_cases(all);
  ASSERT_FALSE(cases.empty());
  const auto cs = suite1();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n++);
    const Case kase = load_case(cs, c);
    if (HasFailure()) return;
    // Checks the loaded private keys against the public tree first, so that a later mismatch
    // points to the path handling and not to the input.
    for (const auto& m : kase.members) ASSERT_TRUE(keys_match_tree(cs, m.keys, kase.tree)) << m.leaf.value;

    for (const auto& upv : c.at("update_paths").as_array()) {
      const auto& up = upv.as_object();
      const LeafIndex sender{up.at("sender").to_number<std::uint32_t>()};
      auto path = tls::decode<UpdatePath>(hex_field(up, "update_path"));
      ASSERT_TRUE(path);
      // Indexed below by the receiver's leaf index, not by its position in members; the two differ
      // as soon as some leaf has no private data.
      const auto& secrets = up.at("path_secrets").as_array();
      const auto commit_secret = hex_field(up, "commit_secret");

      // The view of someone without private keys: merging the public part alone must already give
      // the vector's tree hash and a valid parent hash chain.
      RatchetTree merged = kase.tree;
      ASSERT_TRUE(merge_update_path(cs, merged, sender, *path, kase.context.group_id));
      EXPECT_EQ(to_hex(merged.tree_hash(cs)), to_hex(hex_field(up, "tree_hash_after")));
      EXPECT_TRUE(merged.parent_hashes_valid(cs));

      for (const auto& m : kase.members) {
        // The sender is skipped because a path is encrypted to the other members, not to the one
        // who made it.
        if (m.leaf.value == sender.value) continue;
        // Fresh copies for each receiver, since all of them must start from the tree before the
        // path.
        RatchetTree tree = kase.tree;
        GroupContext ctx = kase.context;
        auto keys = clone_keys(m.keys);
        auto r = process_update_path(cs, tree, sender, *path, ctx, m.leaf, keys);
        ASSERT_TRUE(r) << m.leaf.value << ": " << r.error().message();
        EXPECT_EQ(to_hex(Bytes(r->path_secret.view().begin(), r->path_secret.view().end())),
                  std::string(secrets.at(m.leaf.value).as_string()));
        EXPECT_EQ(to_hex(Bytes(r->commit_secret.view().begin(), r->commit_secret.view().end())),
                  to_hex(commit_secret));
        // The keys must now fit the updated tree, which shows that the receiver replaced the ones
        // the path made stale.
        EXPECT_TRUE(keys_match_tree(cs, keys, tree));
      }

      // A fresh path from the same sender is readable by every other member.
      const Member* self = nullptr;
      for (const auto& m : kase.members) {
        if (m.leaf.value == sender.value) self = &m;
      }
      ASSERT_NE(self, nullptr);
      RatchetTree tree = kase.tree;
      GroupContext ctx = kase.context;
      // Starts again from the original tree, not from merged. The new path has fresh secrets, so
      // its results are compared between creator and receivers and not with the vector.
      auto created = create_update_path(cs, tree, sender, *kase.tree.leaf(sender), self->signature_priv, ctx);
      ASSERT_TRUE(created) << created.error().message();
      EXPECT_TRUE(tree.parent_hashes_valid(cs));
      EXPECT_TRUE(keys_match_tree(cs, created->keys, tree));
      // create_update_path also has to carry the new tree hash into the context it was given.
      EXPECT_EQ(ctx.tree_hash, tree.tree_hash(cs));
      for (const auto& m : kase.members) {
        if (m.leaf.value == sender.value) continue;
        RatchetTree t = kase.tree;
        GroupContext cx = kase.context;
        auto keys = clone_keys(m.keys);
        auto r = process_update_path(cs, t, sender, created->path, cx, m.leaf, keys);
        ASSERT_TRUE(r) << m.leaf.value << ": " << r.error().message();
        // The sizes are compared first because std::equal with three iterators would read past a
        // shorter second range.
        EXPECT_TRUE(r->commit_secret.view().size() == created->commit_secret.view().size() &&
                    std::equal(r->commit_secret.view().begin(), r->commit_secret.view().end(),
                               created->commit_secret.view().begin()));
        EXPECT_EQ(t.tree_hash(cs), tree.tree_hash(cs));
      }
    }
  }
}

// A received path that was changed in transit is refused, and the receiver's
// tree and keys stay as they were.
TEST(TreeKem, TamperedPathsAreRefusedWithoutChange) {
  MLS_LOAD_VECTORS(all, "treekem.json");
  const auto cs = suite1();
  const auto suite1_all = testing::suite1_cases(all);
  ASSERT_FALSE(suite1_all.empty());
  const auto& c = suite1_all.at(0);
  const Case kase = load_case(cs, c);
  const auto& up = c.at("update_paths").as_array().at(0).as_object();
  const LeafIndex sender{up.at("sender").to_number<std::uint32_t>()};
  const auto good = *tls::decode<UpdatePath>(hex_field(up, "update_path"));
  const Member* receiver = nullptr;
  for (const auto& m : kase.members) {
    // Without a break this settles on the last member that is not the sender.
    if (m.leaf.value != sender.value) receiver = &m;
  }
  ASSERT_NE(receiver, nullptr);
  // Two of the changes below use back() and pop_back(), which need at least one node.
  ASSERT_FALSE(good.nodes.empty());

  // The change edits a copy of the good path in place. The exact error is part of each case, so a
  // path refused for a different reason fails the test.
  struct Tamper {
    const char* name;
    void (*change)(UpdatePath&);
    MlsErrc want;
  };
  // Each row is aimed at a different check: the signature over the leaf, the parent hash chain
  // that covers the node keys, the number of nodes, the number of ciphertexts per node, and
  // decryption itself.
  const Tamper cases[] = {
      {"leaf signature", [](UpdatePath& p) { p.leaf_node.signature[0] ^= 1; }, MlsErrc::InvalidSignature},
      {"node key", [](UpdatePath& p) { p.nodes.back().encryption_key[0] ^= 1; }, MlsErrc::InvalidParentHash},
      {"node dropped", [](UpdatePath& p) { p.nodes.pop_back(); }, MlsErrc::InvalidTree},
      {"ciphertext dropped",
       [](UpdatePath& p) {
         for (auto& n : p.nodes) n.encrypted_path_secret.clear();
       },
       MlsErrc::InvalidTree},
      {"ciphertext changed",
       [](UpdatePath& p) {
         // A receiver opens just one of these ciphertexts, so all are changed and it meets a
         // damaged one whichever it picks.
         for (auto& n : p.nodes) {
           for (auto& ct : n.encrypted_path_secret) ct.ciphertext[0] ^= 1;
         }
       },
       MlsErrc::CryptoFailure},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    UpdatePath bad = good;
    t.change(bad);
    RatchetTree tree = kase.tree;
    GroupContext ctx = kase.context;
    auto keys = clone_keys(receiver->keys);
    auto r = process_update_path(cs, tree, sender, bad, ctx, receiver->leaf, keys);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, t.want) << r.error().message();
    EXPECT_EQ(tree.encode_nodes(), kase.tree.encode_nodes());
    EXPECT_EQ(tree.tree_hash(cs), kase.tree.tree_hash(cs));
    EXPECT_EQ(keys.size(), receiver->keys.size());
    // Together with the size check this shows that no key was added and none was replaced: the
    // keys still fit the tree from before the call.
    EXPECT_TRUE(keys_match_tree(cs, keys, kase.tree));
  }
}

// A path that cannot be encrypted to every copath node (here: each one's key
// is a low-order point) fails, and the sender's tree stays as it was.
TEST(TreeKem, FailedCreateLeavesTheTree) {
  MLS_LOAD_VECTORS(all, "treekem.json");
  const auto cs = suite1();
  const auto cases = testing::suite1_cases(all);
  ASSERT_FALSE(cases.empty());
  const Case kase = load_case(cs, cases.at(0));
  const Member& sender = kase.members.at(0);
  RatchetTree tree = kase.tree;
  const NodeIndex own = tree_math::to_node(sender.leaf);
  const auto path = tree_math::direct_path(own, tree.leaf_count());
  for (std::uint32_t i = 0; i < tree.node_count(); ++i) {
    const NodeIndex x{i};
    // Leaves alone the sender's leaf, its ancestors and blank nodes, which hold no key. What
    // remains includes every node the path could be encrypted to, so the copath need not be worked
    // out.
    if (tree.is_blank(x) || x == own || std::find(path.begin(), path.end(), x) != path.end()) continue;
    Node n = *tree.node(x);
    if (auto* leaf = n.leaf()) {
      leaf->encryption_key = Bytes(32, 0);
    } else {
      n.parent()->encryption_key = Bytes(32, 0);
    }
    // n is a copy, so the changed key reaches the tree only through this call.
    tree.set_node(x, std::move(n));
  }
  // Taken after the keys were replaced: the call is to be compared with the tree it was given,
  // which no longer equals kase.tree.
  const Bytes before = tree.encode_nodes();
  const Bytes hash_before = tree.tree_hash(cs);
  GroupContext ctx = kase.context;
  auto r = create_update_path(cs, tree, sender.leaf, *tree.leaf(sender.leaf), sender.signature_priv, ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, MlsErrc::CryptoFailure) << r.error().message();
  EXPECT_EQ(tree.encode_nodes(), before);
  EXPECT_EQ(tree.tree_hash(cs), hash_before);
}

}  // namespace
}  // namespace murmelo::e2e::mls
