// Commits between members (RFC 9420 section 12.4) with inline Add and Remove
// proposals and always a path: creating one with its Welcome, and staging a
// received one (signature, membership tag, path, confirmation tag) for the
// caller to inspect before it takes the new state.
#pragma once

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
  // Our state once the service has taken the commit.
  GroupState next;
};

// InvalidProposal for a key package that does not verify or a leaf that is
// not a member (or is us).
MlsResult<CreatedCommit> create_commit(const CipherSuite& cs, const GroupState& state,
                                       const std::vector<KeyPackage>& adds, const std::vector<LeafIndex>& removes);

struct StagedCommit {
  LeafIndex sender;
  std::vector<LeafIndex> added;
  std::vector<LeafIndex> removed;
  // The commit removes this member: there is no next state.
  bool removes_us = false;
  // The state after the commit, unless it removes us.
  std::optional<GroupState> next;
};

// WrongGroup/WrongEpoch, InvalidSender, InvalidMembershipTag, InvalidSignature,
// InvalidProposal (references, or kinds other than Add and Remove),
// InvalidContent (not a commit, or a needed path missing), the path's errors,
// InvalidConfirmationTag. The given state never changes.
MlsResult<StagedCommit> stage_commit(const CipherSuite& cs, const GroupState& state, const PublicMessage& message);

}  // namespace murmelo::e2e::mls
