// Following a group as a receiver that never sends, taking every proposal
// kind of RFC 9420 and proposals by reference: what the published
// passive-client scenarios exercise. Chat groups never run in this mode; a
// Group refuses standalone proposals, Update, PreSharedKey and context
// extension changes.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "mls/commit.h"
#include "mls/group_state.h"
#include "mls/join.h"
#include "mls/mls_message.h"
#include "mls/secret_tree.h"

namespace murmelo::e2e::mls {

class PassiveClient {
 public:
  static MlsResult<PassiveClient> join(const Welcome& welcome, const KeyPackage& key_package,
                                       const KeyPackagePrivate& key_package_private,
                                       std::optional<RatchetTreeNodes> tree, std::vector<ExternalPskSecret> psks);

  // A proposal (kept by its reference until the next commit) or a commit
  // (applied), as a PublicMessage or a PrivateMessage of the current epoch.
  MlsResult<void> handle(const MLSMessage& message);

  [[nodiscard]] const GroupState& state() const { return state_; }

 private:
  PassiveClient(CipherSuite cs, GroupState state, std::vector<ExternalPskSecret> psks);
  void entered_epoch();
  MlsResult<AuthenticatedContent> authenticate(const MLSMessage& message);

  CipherSuite cs_;
  GroupState state_;
  std::optional<SecretTree> secret_tree_;
  std::vector<std::pair<ProposalRef, CachedProposal>> proposals_;
  std::vector<ExternalPskSecret> psks_;
  // The resumption secret of every epoch we were in.
  std::map<std::uint64_t, SecretBytes> resumption_;
};

}  // namespace murmelo::e2e::mls
