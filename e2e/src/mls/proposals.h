// Proposals, commits and update paths (RFC 9420 sections 7.6, 8.4 and 12).
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "mls/common.h"
#include "mls/key_package.h"
#include "mls/leaf_node.h"
#include "mls/tree_math.h"

namespace murmelo::e2e::mls {

// enum { reserved(0), external(1), resumption(2), (255) } PSKType;
enum class PSKType : std::uint8_t { reserved = 0, external = 1, resumption = 2 };

// enum { reserved(0), application(1), reinit(2), branch(3), (255) } ResumptionPSKUsage;
enum class ResumptionPSKUsage : std::uint8_t { reserved = 0, application = 1, reinit = 2, branch = 3 };

// case external: opaque psk_id<V>;
struct ExternalPsk {
  static constexpr PSKType type = PSKType::external;
  Bytes psk_id;
  MLS_FIELDS(psk_id)
};

// case resumption:
//   ResumptionPSKUsage usage;
//   opaque psk_group_id<V>;
//   uint64 psk_epoch;
struct ResumptionPsk {
  static constexpr PSKType type = PSKType::resumption;
  ResumptionPSKUsage usage{};
  Bytes psk_group_id;
  std::uint64_t psk_epoch = 0;
  MLS_FIELDS(usage, psk_group_id, psk_epoch)
};

// struct {
//   PSKType psktype;
//   select (PreSharedKeyID.psktype) {
//     case external:
//       opaque psk_id<V>;
//     case resumption:
//       ResumptionPSKUsage usage;
//       opaque psk_group_id<V>;
//       uint64 psk_epoch;
//   };
//   opaque psk_nonce<V>;
// } PreSharedKeyID;
struct PreSharedKeyID {
  std::variant<ExternalPsk, ResumptionPsk> psk;
  Bytes psk_nonce;
  MLS_FIELDS(psk, psk_nonce)
};

// struct {
//     KeyPackage key_package;
// } Add;
struct Add {
  static constexpr ProposalType type = ProposalType::add;
  KeyPackage key_package;
  MLS_FIELDS(key_package)
};

// struct {
//     LeafNode leaf_node;
// } Update;
struct Update {
  static constexpr ProposalType type = ProposalType::update;
  LeafNode leaf_node;
  MLS_FIELDS(leaf_node)
};

// struct {
//     uint32 removed;
// } Remove;
struct Remove {
  static constexpr ProposalType type = ProposalType::remove;
  LeafIndex removed;
  MLS_FIELDS(removed)
};

// struct {
//     PreSharedKeyID psk;
// } PreSharedKey;
struct PreSharedKey {
  static constexpr ProposalType type = ProposalType::psk;
  PreSharedKeyID psk;
  MLS_FIELDS(psk)
};

// struct {
//     opaque group_id<V>;
//     ProtocolVersion version;
//     CipherSuite cipher_suite;
//     Extension extensions<V>;
// } ReInit;
struct ReInit {
  static constexpr ProposalType type = ProposalType::reinit;
  Bytes group_id;
  ProtocolVersion version{};
  CipherSuiteId cipher_suite{};
  std::vector<Extension> extensions;
  MLS_FIELDS(group_id, version, cipher_suite, extensions)
};

// struct {
//   opaque kem_output<V>;
// } ExternalInit;
struct ExternalInit {
  static constexpr ProposalType type = ProposalType::external_init;
  Bytes kem_output;
  MLS_FIELDS(kem_output)
};

// struct {
//   Extension extensions<V>;
// } GroupContextExtensions;
struct GroupContextExtensions {
  static constexpr ProposalType type = ProposalType::group_context_extensions;
  std::vector<Extension> extensions;
  MLS_FIELDS(extensions)
};

// struct {
//     ProposalType proposal_type;
//     select (Proposal.proposal_type) {
//         case add:                      Add;
//         case update:                   Update;
//         case remove:                   Remove;
//         case psk:                      PreSharedKey;
//         case reinit:                   ReInit;
//         case external_init:            ExternalInit;
//         case group_context_extensions: GroupContextExtensions;
//     };
// } Proposal;
using Proposal = std::variant<Add, Update, Remove, PreSharedKey, ReInit, ExternalInit, GroupContextExtensions>;

// enum { reserved(0), proposal(1), reference(2), (255) } ProposalOrRefType;
enum class ProposalOrRefType : std::uint8_t { reserved = 0, proposal = 1, reference = 2 };

struct InlineProposal {
  static constexpr ProposalOrRefType type = ProposalOrRefType::proposal;
  Proposal proposal;
  MLS_FIELDS(proposal)
};

struct ProposalReference {
  static constexpr ProposalOrRefType type = ProposalOrRefType::reference;
  ProposalRef reference;
  MLS_FIELDS(reference)
};

// struct {
//   ProposalOrRefType type;
//   select (ProposalOrRef.type) {
//     case proposal:  Proposal proposal;
//     case reference: ProposalRef reference;
//   };
// } ProposalOrRef;
using ProposalOrRef = std::variant<InlineProposal, ProposalReference>;

// struct {
//     HPKEPublicKey encryption_key;
//     HPKECiphertext encrypted_path_secret<V>;
// } UpdatePathNode;
struct UpdatePathNode {
  HPKEPublicKey encryption_key;
  std::vector<HPKECiphertext> encrypted_path_secret;
  MLS_FIELDS(encryption_key, encrypted_path_secret)
};

// struct {
//     LeafNode leaf_node;
//     UpdatePathNode nodes<V>;
// } UpdatePath;
struct UpdatePath {
  LeafNode leaf_node;
  std::vector<UpdatePathNode> nodes;
  MLS_FIELDS(leaf_node, nodes)
};

// struct {
//     ProposalOrRef proposals<V>;
//     optional<UpdatePath> path;
// } Commit;
struct Commit {
  static constexpr ContentType type = ContentType::commit;
  std::vector<ProposalOrRef> proposals;
  std::optional<UpdatePath> path;
  MLS_FIELDS(proposals, path)
};

}  // namespace murmelo::e2e::mls
