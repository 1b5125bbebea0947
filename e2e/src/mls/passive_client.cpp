/*
 * Joins a group from a Welcome and then follows it message by message. A message is first
 * authenticated with the keys of the current epoch; a proposal is then stored under its reference,
 * while a commit is staged with lookups into the stored proposals and PSKs, and its result
 * replaces the group state. Each new state must be followed by entered_epoch, which rebuilds what
 * belongs to one epoch.
 */
#include "mls/passive_client.h"

#include <algorithm>

#include "mls/group.h"
#include "mls/message_protection.h"
#include "result/try.h"

namespace murmelo::e2e::mls {

PassiveClient::PassiveClient(CipherSuite cs, GroupState state, std::vector<ExternalPskSecret> psks)
    : cs_(cs), state_(std::move(state)), psks_(std::move(psks)) {
  entered_epoch();
}

void PassiveClient::entered_epoch() {
  proposals_.clear();
  // Older entries stay: a client that joined at epoch 5 and applied two commits can answer for
  // epochs 5, 6 and 7.
  resumption_.insert_or_assign(state_.epoch(), state_.secrets.resumption_psk.clone());
  secret_tree_.emplace(cs_, state_.secrets.encryption_secret.clone(), state_.tree.leaf_count());
}

MlsResult<PassiveClient> PassiveClient::join(const Welcome& welcome, const KeyPackage& key_package,
                                             const KeyPackagePrivate& key_package_private,
                                             std::optional<RatchetTreeNodes> tree,
                                             std::vector<ExternalPskSecret> psks) {
  VY_TRY(auto staged, StagedWelcome::stage(welcome, key_package, key_package_private, std::move(tree), psks));
  GroupState st = std::move(staged).join();
  VY_TRY(auto cs, CipherSuite::get(st.suite()));
  return PassiveClient(cs, std::move(st), std::move(psks));
}

MlsResult<AuthenticatedContent> PassiveClient::authenticate(const MLSMessage& message) {
  if (const auto* pub = std::get_if<PublicMessage>(&message.message)) {
    VY_TRY(auto key, public_sender_key(state_, *pub));
    return unprotect_public(cs_, state_.context, state_.secrets.membership_key.view(), key, *pub);
  }
  const auto* priv = std::get_if<PrivateMessage>(&message.message);
  if (!priv) return mls_fail(MlsErrc::WrongWireFormat);
  // A blank or out-of-range sender leaf gives no key rather than a null dereference.
  const auto lookup = [this](LeafIndex l) -> std::optional<SignaturePublicKey> {
    const LeafNode* leaf = state_.tree.leaf(l);
    if (!leaf) return std::nullopt;
    return leaf->signature_key;
  };
  return unprotect_private(cs_, state_.context, *secret_tree_, state_.secrets.sender_data_secret.view(), lookup,
                           *priv);
}

MlsResult<void> PassiveClient::handle(const MLSMessage& message) {
  VY_TRY(auto ac, authenticate(message));
  if (auto* p = std::get_if<ProposalContent>(&ac.content.content)) {
    const auto* member = std::get_if<SenderMember>(&ac.content.sender.sender);
    if (!member) return mls_fail(MlsErrc::InvalidSender, "proposal from outside the group");
    proposals_.emplace_back(proposal_ref(cs_, ac), CachedProposal{p->proposal, member->leaf_index});
    return {};
  }
  CommitInputs in;
  in.rules = ProposalRules{true, true};
  // The pointer reaches into proposals_, so it holds only until that vector next changes; staging
  // runs before entered_epoch clears it.
  in.proposal = [this](const ProposalRef& ref) -> const CachedProposal* {
    for (const auto& [r, p] : proposals_) {
      if (r == ref) return &p;
    }
    return nullptr;
  };
  in.psk = [this](const PreSharedKeyID& id) -> std::optional<SecretBytes> {
    if (const auto* ext = std::get_if<ExternalPsk>(&id.psk)) {
      for (const auto& p : psks_) {
        if (p.psk_id == ext->psk_id) return p.psk.clone();
      }
      return std::nullopt;
    }
    const auto& res = std::get<ResumptionPsk>(id.psk);
    // Only application PSKs of this same group can be answered from resumption_, which is keyed by
    // epoch alone.
    if (res.usage != ResumptionPSKUsage::application || res.psk_group_id != state_.context.group_id) {
      return std::nullopt;
    }
    auto it = resumption_.find(res.psk_epoch);
    if (it == resumption_.end()) return std::nullopt;
    return it->second.clone();
  };
  VY_TRY(auto staged, stage_authenticated_commit(cs_, state_, ac, in));
  // Up to here a failure leaves state_ and the stored proposals as they were, so the client stays
  // in its epoch.
  if (staged.removes_us || !staged.next) return mls_fail(MlsErrc::WrongState, "removed from the group");
  state_ = std::move(*staged.next);
  // Must come after the assignment, since it reads the epoch, secrets and leaf count from state_.
  entered_epoch();
  return {};
}

}  // namespace murmelo::e2e::mls
