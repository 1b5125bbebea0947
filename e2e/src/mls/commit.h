// Commits (RFC 9420 section 12.4): creating one between members with inline
// Add and Remove proposals and a path, joining by an external commit, and
// staging a received commit (after its signature and membership tag were
// checked) for the caller to inspect before it takes the new state.
//
// Chat groups take only inline Add and Remove from members, and ExternalInit
// (with Remove of the joiner's own old leaf) in an external commit. A receiver
// that follows groups of other implementations can widen that with
// ProposalRules: proposals by reference, Update, PreSharedKey and
// GroupContextExtensions.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "mls/framing.h"
#include "mls/group_state.h"
#include "mls/key_package.h"
#include "mls/welcome.h"

namespace murmelo::e2e::mls {

struct CreatedCommit {
  PublicMessage commit;
  // For the added members, when there are any.
  std::optional<Welcome> welcome;
  // The new epoch's GroupInfo, with the ratchet tree and external_pub.
  GroupInfo group_info;
  // Our state once the service has taken the commit.
  GroupState next;
};

// InvalidProposal for a key package that does not verify, a leaf that is not
// a member (or is us), or nothing to commit.
MlsResult<CreatedCommit> create_commit(const CipherSuite& cs, const GroupState& state,
                                       const std::vector<KeyPackage>& adds, const std::vector<LeafIndex>& removes);
// The same signed with the state's signature key made ready already.
MlsResult<CreatedCommit> create_commit(const CipherSuite& cs, const GroupState& state,
                                       const std::vector<KeyPackage>& adds, const std::vector<LeafIndex>& removes,
                                       const SignatureSigner& signer);

// A standalone proposal a receiver kept, by its reference.
struct CachedProposal {
  Proposal proposal;
  LeafIndex sender;
};

struct ProposalRules {
  bool by_reference = false;
  // Update, PreSharedKey and GroupContextExtensions.
  bool every_kind = false;
};

struct CommitInputs {
  ProposalRules rules;
  // Proposals by reference; null when nothing is kept.
  std::function<const CachedProposal*(const ProposalRef&)> proposal;
  // The secret of a PSK the commit names; nullopt when unknown.
  std::function<std::optional<SecretBytes>(const PreSharedKeyID&)> psk;
};

struct StagedCommit {
  Bytes group_id;
  std::uint64_t epoch = 0;  // the epoch the commit moves on from
  SenderType sender_type = SenderType::member;
  // The committer's leaf; for an external commit the joiner's new one.
  LeafIndex sender;
  std::vector<LeafIndex> added;
  std::vector<LeafIndex> removed;
  // The removed leaves as they stood before the commit, in `removed` order.
  std::vector<LeafNode> removed_leaves;
  std::vector<LeafIndex> updated;
  // The committer's new leaf when the commit has a path.
  std::optional<LeafNode> path_leaf;
  // The commit removes this member: there is no next state.
  bool removes_us = false;
  std::optional<GroupState> next;
};

// Checks the commit's proposals, path and confirmation tag against the state
// and computes the next epoch. `ac` must have been authenticated already
// (signature, and membership tag of a PublicMessage from a member). Errors:
// InvalidSender (our own commit, or a sender that cannot commit),
// InvalidProposal, InvalidContent (not a commit, or a needed path missing),
// the path's errors, InvalidConfirmationTag. The given state never changes.
MlsResult<StagedCommit> stage_authenticated_commit(const CipherSuite& cs, const GroupState& state,
                                                   const AuthenticatedContent& ac, const CommitInputs& inputs = {});

// A PublicMessage commit: WrongGroup/WrongEpoch, InvalidMembershipTag and
// InvalidSignature first, then as stage_authenticated_commit.
MlsResult<StagedCommit> stage_commit(const CipherSuite& cs, const GroupState& state, const PublicMessage& message,
                                     const CommitInputs& inputs = {});

// The signature key of a PublicMessage's sender: the member's leaf, or the
// path leaf of an external commit. InvalidSender otherwise.
MlsResult<SignaturePublicKey> public_sender_key(const GroupState& state, const PublicMessage& message);

// Checks a GroupInfo and returns its tree: version, suite, the tree (given, or
// from the ratchet_tree extension) with its hash and validity, and the
// signer's signature.
MlsResult<RatchetTree> verify_group_info(const CipherSuite& cs, const GroupInfo& gi,
                                         std::optional<RatchetTreeNodes> tree = std::nullopt);

struct ExternalCommit {
  PublicMessage commit;
  GroupInfo group_info;  // of the new epoch
  GroupState state;      // already at the new epoch
};

// Joins by external commit (section 12.4.3.2) from a GroupInfo that carries
// external_pub: `leaf` names our credential and capabilities (its keys and
// signature are made here). InvalidContent without external_pub or a tree.
MlsResult<ExternalCommit> create_external_commit(const CipherSuite& cs, const GroupInfo& gi, LeafNode leaf,
                                                 SecretBytes signature_key, Bytes authenticated_data = {},
                                                 std::optional<RatchetTreeNodes> tree = std::nullopt);

}  // namespace murmelo::e2e::mls
