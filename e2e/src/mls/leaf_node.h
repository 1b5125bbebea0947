// Leaf nodes (RFC 9420 section 7.2).
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "mls/common.h"
#include "mls/credential.h"
#include "mls/tree_math.h"

namespace murmelo::e2e::mls {

// struct {
//     ProtocolVersion versions<V>;
//     CipherSuite cipher_suites<V>;
//     ExtensionType extensions<V>;
//     ProposalType proposals<V>;
//     CredentialType credentials<V>;
// } Capabilities;
struct Capabilities {
  std::vector<ProtocolVersion> versions;
  std::vector<CipherSuiteId> cipher_suites;
  std::vector<ExtensionType> extensions;
  std::vector<ProposalType> proposals;
  std::vector<CredentialType> credentials;
  MLS_FIELDS(versions, cipher_suites, extensions, proposals, credentials)
};

// enum { reserved(0), key_package(1), update(2), commit(3), (255) } LeafNodeSource;
enum class LeafNodeSource : std::uint8_t { reserved = 0, key_package = 1, update = 2, commit = 3 };

// case key_package:
// struct {
//     uint64 not_before;
//     uint64 not_after;
// } Lifetime;
struct Lifetime {
  static constexpr LeafNodeSource type = LeafNodeSource::key_package;
  std::uint64_t not_before = 0;
  std::uint64_t not_after = 0;
  MLS_FIELDS(not_before, not_after)
};

// case update: struct{};
struct UpdateSource {
  static constexpr LeafNodeSource type = LeafNodeSource::update;
  auto tie() { return std::tie(); }
  auto tie() const { return std::tie(); }
};

// case commit: opaque parent_hash<V>;
struct CommitSource {
  static constexpr LeafNodeSource type = LeafNodeSource::commit;
  Bytes parent_hash;
  MLS_FIELDS(parent_hash)
};

using LeafNodeSourceData = std::variant<Lifetime, UpdateSource, CommitSource>;

// struct {
//     HPKEPublicKey encryption_key;
//     SignaturePublicKey signature_key;
//     Credential credential;
//     Capabilities capabilities;
//
//     LeafNodeSource leaf_node_source;
//     select (LeafNode.leaf_node_source) {
//         case key_package:
//             Lifetime lifetime;
//         case update:
//             struct{};
//         case commit:
//             opaque parent_hash<V>;
//     };
//
//     Extension extensions<V>;
//     /* SignWithLabel(., "LeafNodeTBS", LeafNodeTBS) */
//     opaque signature<V>;
// } LeafNode;
struct LeafNode {
  HPKEPublicKey encryption_key;
  SignaturePublicKey signature_key;
  Credential credential;
  Capabilities capabilities;
  LeafNodeSourceData leaf_node_source;
  std::vector<Extension> extensions;
  Bytes signature;
  MLS_FIELDS(encryption_key, signature_key, credential, capabilities, leaf_node_source, extensions, signature)

  [[nodiscard]] LeafNodeSource source() const { return tls::tag_of(leaf_node_source); }
  // The parent hash of a commit leaf; empty otherwise.
  [[nodiscard]] const Bytes* parent_hash() const {
    auto* c = std::get_if<CommitSource>(&leaf_node_source);
    return c ? &c->parent_hash : nullptr;
  }
};

// struct {
//     (the LeafNode fields up to and including extensions)
//     select (LeafNodeTBS.leaf_node_source) {
//         case key_package:
//             struct{};
//         case update:
//             opaque group_id<V>;
//             uint32 leaf_index;
//         case commit:
//             opaque group_id<V>;
//             uint32 leaf_index;
//     };
// } LeafNodeTBS;
//
// The group and leaf are needed for update and commit leaves only.
Bytes leaf_node_tbs(const LeafNode& leaf, BytesView group_id, LeafIndex leaf_index);

}  // namespace murmelo::e2e::mls
