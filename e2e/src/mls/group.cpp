/*
 * Moves one member's group from epoch to epoch and protects and processes its messages. A group
 * made by creation, Welcome or external commit first derives its message secrets from the new
 * state and then clears the spent secrets from that state; the reverse order would derive them
 * from empty input. Our own commit waits in pending_ until it is merged, while a commit of another
 * member is staged by process and handed back to merge_staged_commit. Both merges end in
 * enter_epoch, which replaces the message secrets and the state together.
 */
#include "mls/group.h"

#include "result/try.h"

namespace murmelo::e2e::mls {

namespace {

// What an epoch no longer needs once its message secrets are set up; the
// rest (init, membership, confirmation, external, exporter and resumption
// secrets) stays for the next commit and the exporter.
void forget_spent_secrets(GroupState& st) {
  st.secrets.joiner_secret.clear();
  st.secrets.welcome_secret.clear();
  st.secrets.epoch_secret.clear();
  // These two live on as clones in the EpochMessageSecrets, so this may run only after
  // epoch_message_secrets has read them.
  st.secrets.encryption_secret.clear();
  st.secrets.sender_data_secret.clear();
}

Bytes encode_message(MLSMessage m) { return encode_mls_message(m); }

std::optional<Credential> credential_of(const GroupState& st, LeafIndex l) {
  const LeafNode* leaf = st.tree.leaf(l);
  if (!leaf) return std::nullopt;
  return leaf->credential;
}

}  // namespace

// Clones the two secrets it needs, so the state stays whole until forget_spent_secrets runs. The
// state must still hold its encryption and sender data secrets, which is true only before that
// call.
EpochMessageSecrets epoch_message_secrets(const CipherSuite& cs, const GroupState& st, SecretTreeLimits limits) {
  EpochMessageSecrets e{st.context, st.secrets.sender_data_secret.clone(),
                        SecretTree(cs, st.secrets.encryption_secret.clone(), st.tree.leaf_count(), limits),
                        {},
                        {}};
  // Blank leaves get an empty entry, so that a leaf index is also the position in both lists. With
  // leaves 0 and 2 filled and leaf 1 blank, the keys are k0, none, k2, and leaf 2 is still found
  // at position 2.
  for (std::uint32_t l = 0; l < st.tree.leaf_count().value; ++l) {
    const LeafNode* leaf = st.tree.leaf(LeafIndex{l});
    e.signature_keys.push_back(leaf ? std::optional<SignaturePublicKey>(leaf->signature_key) : std::nullopt);
    e.credentials.push_back(leaf ? std::optional<Credential>(leaf->credential) : std::nullopt);
  }
  return e;
}

MlsResult<Group> Group::create(const CipherSuite& cs, Bytes group_id, LeafNode leaf, SecretBytes encryption_key,
                               SecretBytes signature_key, GroupConfig config) {
  VY_TRY(auto st, create_group(cs, std::move(group_id), std::move(leaf), std::move(encryption_key), std::move(signature_key)));
  MessageSecretsStore secrets(epoch_message_secrets(cs, st, config.limits), config.max_past_epochs);
  forget_spent_secrets(st);
  return Group(cs, std::move(st), std::move(secrets), config);
}

MlsResult<Group> Group::from_welcome(StagedWelcome staged, GroupConfig config) {
  GroupState st = std::move(staged).join();
  VY_TRY(auto cs, CipherSuite::get(st.suite()));
  MessageSecretsStore secrets(epoch_message_secrets(cs, st, config.limits), config.max_past_epochs);
  forget_spent_secrets(st);
  return Group(cs, std::move(st), std::move(secrets), config);
}

MlsResult<Group::ExternalJoin> Group::join_by_external_commit(const CipherSuite& cs, const GroupInfo& gi,
                                                              LeafNode leaf, SecretBytes signature_key,
                                                              GroupConfig config) {
  VY_TRY(auto ec, create_external_commit(cs, gi, std::move(leaf), std::move(signature_key)));
  MessageSecretsStore secrets(epoch_message_secrets(cs, ec.state, config.limits), config.max_past_epochs);
  forget_spent_secrets(ec.state);
  // The second field is empty because an external commit brings in the joiner itself, who needs no
  // Welcome.
  CommitMessages messages{encode_message(MLSMessage{ProtocolVersion::mls10, std::move(ec.commit)}), std::nullopt,
                          encode_message(MLSMessage{ProtocolVersion::mls10, std::move(ec.group_info)})};
  return ExternalJoin{Group(cs, std::move(ec.state), std::move(secrets), config), std::move(messages)};
}

MlsResult<Group> Group::restore(GroupState state, EpochMessageSecrets current, std::deque<EpochMessageSecrets> past,
                                std::optional<PendingCommit> pending, bool removed, GroupConfig config) {
  VY_TRY(auto cs, CipherSuite::get(state.suite()));
  // The stored message secrets are taken as they are. They can't be derived again, because the
  // state lost its encryption secret when the epoch began, and a fresh tree would also bring back
  // message keys already used.
  MessageSecretsStore secrets(std::move(current), config.max_past_epochs);
  secrets.restore_past(std::move(past));
  Group g(cs, std::move(state), std::move(secrets), config);
  g.pending_ = std::move(pending);
  g.removed_ = removed;
  return g;
}

MlsResult<Bytes> Group::export_group_info() const {
  // A const method can't fill signer_, so the ready signer is used if an earlier call made one,
  // and otherwise the overload that works from the state alone.
  auto gi = signer_ ? mls::export_group_info(cs_, state_, *signer_, true) : mls::export_group_info(cs_, state_, true);
  if (!gi) return std::unexpected(gi.error());
  return encode_message(MLSMessage{ProtocolVersion::mls10, std::move(*gi)});
}

// The pointer leads into signer_ and so is good only while this Group stays in place. If making
// the signer fails, signer_ stays empty and the next call tries again.
MlsResult<const SignatureSigner*> Group::ready_signer() {
  if (!signer_) {
    VY_TRY(auto s, cs_.signer(state_.signature_key.view()));
    signer_ = std::move(s);
  }
  return &*signer_;
}

// Leaves state_ and secrets_ at the current epoch: the new state goes into pending_ only, so
// protect and process go on as before until the merge.
MlsResult<CommitMessages> Group::commit(const std::vector<KeyPackage>& adds, const std::vector<LeafIndex>& removes) {
  if (removed_) return mls_fail(MlsErrc::WrongState, "removed from the group");
  if (pending_) return mls_fail(MlsErrc::WrongState, "a commit is pending");
  VY_TRY(const auto* signer, ready_signer());
  VY_TRY(auto created, create_commit(cs_, state_, adds, removes, *signer));
  CommitMessages out;
  out.commit = encode_as_mls_message(created.commit);
  if (created.welcome) out.welcome = encode_as_mls_message(*created.welcome);
  out.group_info = encode_as_mls_message(created.group_info);
  // The Welcome is made; the next epoch needs its joiner secret no more.
  created.next.secrets.joiner_secret.clear();
  // The encryption and sender data secrets must stay in the pending state, since enter_epoch
  // builds the next epoch's message secrets from them.
  created.next.secrets.welcome_secret.clear();
  // The moves empty created, so they come after the three encodings above.
  pending_ = PendingCommit{std::move(created.commit), std::move(created.welcome), std::move(created.group_info),
                           std::move(created.next)};
  return out;
}

MlsResult<std::uint64_t> Group::merge_pending_commit() {
  if (!pending_) return mls_fail(MlsErrc::WrongState, "no pending commit");
  GroupState next = std::move(pending_->next);
  // The next state is moved out first, because the reset destroys what the pending commit still
  // holds.
  pending_.reset();
  enter_epoch(std::move(next));
  return epoch();
}

// The secrets are derived while next still has them, then cleared, and only then does next become
// the state. Every later epoch of a living group passes through here, so state_ and the store's
// current entry stay at the same epoch.
void Group::enter_epoch(GroupState next) {
  secrets_.advance(epoch_message_secrets(cs_, next, config_.limits));
  forget_spent_secrets(next);
  state_ = std::move(next);
}

MlsResult<Bytes> Group::protect(BytesView application_data, BytesView authenticated_data) {
  if (removed_) return mls_fail(MlsErrc::WrongState, "removed from the group");
  FramedContent content{state_.context.group_id, state_.context.epoch, Sender::member(state_.own_leaf),
                        Bytes(authenticated_data.begin(), authenticated_data.end()),
                        ApplicationData{Bytes(application_data.begin(), application_data.end())}};
  VY_TRY(const auto* signer, ready_signer());
  // state_ no longer has the sender data secret or the means to build a tree, so both come from
  // the store. The tree is passed as a mutable pointer because sending uses up a key.
  EpochMessageSecrets& cur = secrets_.current();
  const ProtectKeys keys{state_.context, *signer, state_.secrets.membership_key.view(), cur.sender_data_secret.view(),
                         &cur.secret_tree};
  VY_TRY(auto m, protect_private(cs_, keys, std::move(content), std::nullopt, config_.padding_block));
  return encode_message(MLSMessage{ProtocolVersion::mls10, std::move(m)});
}

MlsResult<ProcessedMessage> Group::process(const MLSMessage& message) {
  if (message.version != ProtocolVersion::mls10) return mls_fail(MlsErrc::UnsupportedVersion);
  const Bytes* gid = message.group_id();
  // A message without a group id is neither public nor private. The std::get at the end relies on
  // this, as it would throw for any other alternative.
  if (!gid) return mls_fail(MlsErrc::WrongWireFormat);
  if (*gid != state_.context.group_id) return mls_fail(MlsErrc::WrongGroup);
  if (const auto* pub = std::get_if<PublicMessage>(&message.message)) return process_public(*pub);
  return process_private(std::get<PrivateMessage>(message.message));
}

MlsResult<ProcessedMessage> Group::process_public(const PublicMessage& m) {
  ProcessedMessage out;
  out.epoch = m.content.epoch;
  out.sender_type = m.content.sender.sender_type();
  out.authenticated_data = m.content.authenticated_data;
  if (const auto* mem = std::get_if<SenderMember>(&m.content.sender.sender)) {
    out.sender_leaf = mem->leaf_index;
    // Our own commit or proposal coming back, of this epoch or (after the
    // merge of an accepted commit) an earlier one.
    if (mem->leaf_index.value == state_.own_leaf.value && m.content.epoch <= state_.context.epoch) {
      out.kind = ProcessedMessage::Kind::own_message;
      out.sender_credential = credential_of(state_, mem->leaf_index);
      return out;
    }
  }
  // Past epochs are refused here, unlike in process_private, because the sender's key, membership
  // key and context all come from state_, which knows just the current epoch.
  if (m.content.epoch != state_.context.epoch) return mls_fail(MlsErrc::WrongEpoch);
  VY_TRY(auto key, public_sender_key(state_, m));
  VY_TRY(auto ac, unprotect_public(cs_, state_.context, state_.secrets.membership_key.view(), key, m));

  if (out.sender_leaf) {
    out.sender_credential = credential_of(state_, *out.sender_leaf);
  } else if (const auto* c = std::get_if<Commit>(&ac.content.content); c && c->path) {
    // A member joining by external commit has no leaf in our tree yet, so its credential is taken
    // from the leaf node in the commit's path.
    out.sender_credential = c->path->leaf_node.credential;
  } else if (const auto* p = std::get_if<ProposalContent>(&ac.content.content)) {
    if (const auto* add = std::get_if<Add>(&p->proposal)) out.sender_credential = add->key_package.leaf_node.credential;
  }
  return finish_handshake(ac, std::move(out));
}

// Expects content that has passed unprotect, and an out in which the caller has filled epoch,
// sender and authenticated data. Proposals are still reported after our removal; commits are
// refused, as there is no state left to build on. Staging leaves the group unchanged until
// merge_staged_commit.
MlsResult<ProcessedMessage> Group::finish_handshake(AuthenticatedContent& ac, ProcessedMessage out) {
  if (auto* p = std::get_if<ProposalContent>(&ac.content.content)) {
    out.kind = ProcessedMessage::Kind::proposal;
    out.proposal = std::move(p->proposal);
    return out;
  }
  if (removed_) return mls_fail(MlsErrc::WrongState, "removed from the group");
  VY_TRY(auto staged, stage_authenticated_commit(cs_, state_, ac));
  // An external committer had no leaf index when the message came in; staging the commit gives it
  // one.
  if (!out.sender_leaf) out.sender_leaf = staged.sender;
  out.kind = ProcessedMessage::Kind::commit;
  out.staged = std::move(staged);
  return out;
}

MlsResult<ProcessedMessage> Group::process_private(const PrivateMessage& m) {
  VY_TRY(auto epoch_secrets, secrets_.for_epoch(m.epoch));
  VY_TRY(auto sd, decrypt_sender_data(cs_, epoch_secrets->sender_data_secret.view(), m));

  // sender_type keeps its default, member, since only members can send a PrivateMessage.
  ProcessedMessage out;
  out.epoch = m.epoch;
  out.sender_leaf = sd.leaf_index;
  out.authenticated_data = m.authenticated_data;
  const auto& creds = epoch_secrets->credentials;
  // The index comes from the message and may lie past the list: with 4 entries, leaf 7 leaves the
  // credential empty instead of reading out of bounds.
  if (sd.leaf_index.value < creds.size()) out.sender_credential = creds[sd.leaf_index.value];
  // Stands before unprotect, so that a message of our own spends no key of the secret tree.
  if (sd.leaf_index.value == state_.own_leaf.value) {
    out.kind = ProcessedMessage::Kind::own_message;
    return out;
  }
  // At epoch 7 an application message of a kept epoch 5 passes, while a commit of epoch 5 stops
  // here, before any message key is used.
  if (m.content_type != ContentType::application && m.epoch != state_.context.epoch) {
    return mls_fail(MlsErrc::WrongEpoch);
  }
  VY_TRY(auto ac, epoch_secrets->unprotect(cs_, m, sd));
  if (auto* app = std::get_if<ApplicationData>(&ac.content.content)) {
    out.kind = ProcessedMessage::Kind::application;
    out.application_data = std::move(app->application_data);
    return out;
  }
  return finish_handshake(ac, std::move(out));
}

MlsResult<void> Group::merge_staged_commit(StagedCommit staged) {
  if (removed_) return mls_fail(MlsErrc::WrongState, "removed from the group");
  if (staged.group_id != state_.context.group_id) return mls_fail(MlsErrc::WrongGroup);
  if (staged.epoch != state_.context.epoch) return mls_fail(MlsErrc::WrongEpoch);
  // Our pending commit was built on the epoch that this commit ends, so it could never follow. The
  // checks above come first, so a commit of the wrong group or epoch leaves it in place.
  pending_.reset();
  // There is no next epoch for us, so state and message secrets stay at the last one. Application
  // messages of kept epochs can still be processed, while commit, protect and further merges fail
  // with WrongState.
  if (staged.removes_us) {
    removed_ = true;
    return {};
  }
  if (!staged.next) return mls_fail(MlsErrc::WrongState, "nothing to merge");
  enter_epoch(std::move(*staged.next));
  return {};
}

}  // namespace murmelo::e2e::mls
