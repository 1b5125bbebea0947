// One member's group as the application uses it: the current epoch, the
// message secrets of the current and the last few epochs, and at most one own
// commit waiting for the service (the pending commit).
//
// Every change returns a new state in place; callers that store the group
// write it back after each call (see mls_storage). Not thread-safe: one task
// at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "mls/commit.h"
#include "mls/group_state.h"
#include "mls/join.h"
#include "mls/message_protection.h"
#include "mls/message_secrets.h"
#include "mls/mls_message.h"

namespace murmelo::e2e::mls {

struct GroupConfig {
  // The padding block of every PrivateMessage's content.
  std::size_t padding_block = kDefaultPaddingBlock;
  // Past epochs whose application messages still decrypt.
  std::size_t max_past_epochs = kDefaultPastEpochs;
  SecretTreeLimits limits{};
};

// Our own commit waiting for the service: what was sent and the state it leads to.
struct PendingCommit {
  PublicMessage commit;
  std::optional<Welcome> welcome;
  GroupInfo group_info;
  GroupState next;
};

// The encoded MLSMessages of a commit.
struct CommitMessages {
  Bytes commit;
  std::optional<Bytes> welcome;
  Bytes group_info;
};

struct ProcessedMessage {
  enum class Kind {
    application,
    // A standalone proposal: reported, never kept, so no later commit can
    // refer to it.
    proposal,
    // A commit of another member, staged: inspect, then merge_staged_commit.
    commit,
    // A message of our own leaf delivered back to us; nothing was changed.
    own_message,
  };
  Kind kind = Kind::application;
  std::uint64_t epoch = 0;
  SenderType sender_type = SenderType::member;
  std::optional<LeafIndex> sender_leaf;
  // The sender's credential as the tree of the message's epoch has it.
  std::optional<Credential> sender_credential;
  Bytes authenticated_data;
  Bytes application_data;
  std::optional<Proposal> proposal;
  std::optional<StagedCommit> staged;
};

class Group {
 public:
  // A new one-member group at epoch 0 with the caller's group id.
  static MlsResult<Group> create(const CipherSuite& cs, Bytes group_id, LeafNode leaf, SecretBytes encryption_key,
                                 SecretBytes signature_key, GroupConfig config = {});
  static MlsResult<Group> from_welcome(StagedWelcome staged, GroupConfig config = {});

  struct ExternalJoin;
  // Joins by external commit from a GroupInfo; the group is already at the
  // new epoch (the service decides whether the commit stands).
  static MlsResult<ExternalJoin> join_by_external_commit(const CipherSuite& cs, const GroupInfo& gi, LeafNode leaf,
                                                         SecretBytes signature_key, GroupConfig config = {});

  // A group put back together from storage.
  static MlsResult<Group> restore(GroupState state, EpochMessageSecrets current,
                                  std::deque<EpochMessageSecrets> past, std::optional<PendingCommit> pending,
                                  bool removed, GroupConfig config);

  [[nodiscard]] const CipherSuite& cipher_suite() const { return cs_; }
  [[nodiscard]] const GroupState& state() const { return state_; }
  [[nodiscard]] const Bytes& group_id() const { return state_.context.group_id; }
  [[nodiscard]] std::uint64_t epoch() const { return state_.epoch(); }
  [[nodiscard]] CipherSuiteId suite() const { return state_.suite(); }
  [[nodiscard]] LeafIndex own_leaf() const { return state_.own_leaf; }
  [[nodiscard]] std::vector<GroupMember> members() const { return state_.members(); }
  [[nodiscard]] SecretBytes exporter(std::string_view label, BytesView context, std::size_t length) const {
    return state_.exporter(cs_, label, context, length);
  }
  [[nodiscard]] const GroupConfig& config() const { return config_; }
  [[nodiscard]] const MessageSecretsStore& message_secrets() const { return secrets_; }
  [[nodiscard]] const std::optional<PendingCommit>& pending_commit() const { return pending_; }
  [[nodiscard]] bool has_pending_commit() const { return pending_.has_value(); }
  // A merged commit removed this member; the group takes no more changes.
  [[nodiscard]] bool removed() const { return removed_; }

  // The signed GroupInfo of the current epoch (ratchet_tree, external_pub) as an MLSMessage.
  [[nodiscard]] MlsResult<Bytes> export_group_info() const;

  // A commit with these Adds and Removes, kept as the pending commit.
  // WrongState while a commit is pending or after our removal.
  MlsResult<CommitMessages> commit(const std::vector<KeyPackage>& adds, const std::vector<LeafIndex>& removes);
  // Takes the pending commit's epoch; WrongState when there is none.
  MlsResult<std::uint64_t> merge_pending_commit();
  // Back to the current epoch as if the commit had never been made.
  void clear_pending_commit() { pending_.reset(); }

  // An application message of the current epoch as an encoded MLSMessage.
  MlsResult<Bytes> protect(BytesView application_data, BytesView authenticated_data = {});

  // Verifies and decrypts a PublicMessage or PrivateMessage. Application
  // messages of the current or a kept past epoch; handshake messages of the
  // current epoch only. Nothing about the group changes except the used-up
  // message keys.
  MlsResult<ProcessedMessage> process(const MLSMessage& message);
  // Takes a staged commit of the current epoch. One that removes us marks
  // the group removed. Our pending commit, if any, is dropped.
  MlsResult<void> merge_staged_commit(StagedCommit staged);

 private:
  Group(CipherSuite cs, GroupState state, MessageSecretsStore secrets, GroupConfig config)
      : cs_(cs), state_(std::move(state)), secrets_(std::move(secrets)), config_(config) {}
  void enter_epoch(GroupState next);
  // signer_, made at its first use.
  MlsResult<const SignatureSigner*> ready_signer();
  MlsResult<ProcessedMessage> process_public(const PublicMessage& m);
  MlsResult<ProcessedMessage> process_private(const PrivateMessage& m);
  // A verified proposal or commit of another member: the proposal reported, the
  // commit staged.
  MlsResult<ProcessedMessage> finish_handshake(AuthenticatedContent& ac, ProcessedMessage out);

  CipherSuite cs_;
  GroupState state_;
  MessageSecretsStore secrets_;
  std::optional<PendingCommit> pending_;
  bool removed_ = false;
  GroupConfig config_;
  // Our signature key made ready at the first message or commit we send; it
  // never changes for the life of the group.
  std::optional<SignatureSigner> signer_;
};

struct Group::ExternalJoin {
  Group group;
  CommitMessages messages;
};

// What an epoch's application messages need, made from its state: the secret
// tree from the encryption secret, and the members' keys and credentials.
EpochMessageSecrets epoch_message_secrets(const CipherSuite& cs, const GroupState& state, SecretTreeLimits limits);

}  // namespace murmelo::e2e::mls
