// Tree nodes as they travel in the ratchet_tree extension (RFC 9420 sections
// 7.1 and 12.4.3.3).
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "mls/common.h"
#include "mls/leaf_node.h"
#include "mls/tree_math.h"

namespace murmelo::e2e::mls {

// enum { reserved(0), leaf(1), parent(2), (255) } NodeType;
enum class NodeType : std::uint8_t { reserved = 0, leaf = 1, parent = 2 };

// struct {
//     HPKEPublicKey encryption_key;
//     opaque parent_hash<V>;
//     uint32 unmerged_leaves<V>;
// } ParentNode;
struct ParentNode {
  static constexpr NodeType type = NodeType::parent;
  HPKEPublicKey encryption_key;
  Bytes parent_hash;
  std::vector<LeafIndex> unmerged_leaves;
  MLS_FIELDS(encryption_key, parent_hash, unmerged_leaves)
};

struct LeafNodeEntry {
  static constexpr NodeType type = NodeType::leaf;
  LeafNode leaf_node;
  MLS_FIELDS(leaf_node)
};

// struct {
//     NodeType node_type;
//     select (Node.node_type) {
//         case leaf:   LeafNode leaf_node;
//         case parent: ParentNode parent_node;
//     };
// } Node;
struct Node {
  std::variant<LeafNodeEntry, ParentNode> node;
  MLS_FIELDS(node)

  [[nodiscard]] const LeafNode* leaf() const {
    auto* e = std::get_if<LeafNodeEntry>(&node);
    return e ? &e->leaf_node : nullptr;
  }
  [[nodiscard]] const ParentNode* parent() const { return std::get_if<ParentNode>(&node); }
  [[nodiscard]] LeafNode* leaf() {
    auto* e = std::get_if<LeafNodeEntry>(&node);
    return e ? &e->leaf_node : nullptr;
  }
  [[nodiscard]] ParentNode* parent() { return std::get_if<ParentNode>(&node); }
  [[nodiscard]] const HPKEPublicKey& encryption_key() const {
    return leaf() ? leaf()->encryption_key : parent()->encryption_key;
  }
};

// optional<Node> ratchet_tree<V>;
using RatchetTreeNodes = std::vector<std::optional<Node>>;

}  // namespace murmelo::e2e::mls
