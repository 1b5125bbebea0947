// One MLS group per encrypted chat, kept in the account's e2e.db: the group tables'
// rows, a chat's group and its binding, this device's key packages, the commits that
// add and remove member devices with their journal, and the message journal.
//
// Every operation runs on the store's one connection while the caller holds the
// engine lock; a group operation is one deferred transaction in which the MLS
// storage writes too, so the group's state and its journal rows are stored or lost
// together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/device_identity.h"
#include "identity/store.h"
#include "mls/credential.h"
#include "mls/group.h"
#include "mls/key_package.h"

namespace murmelo::e2e::groups {

using identity::E2eStore;
using mls::Bytes;
using mls::BytesView;

// ---- the group tables' rows ----

// What a journaled commit is: a group's start (announced with POST e2e/start), a
// member change, or a rejoin by external commit.
enum class JournalKind { start, commit, rejoin };
std::string_view journal_kind_text(JournalKind k);

struct JournaledCommit {
  Bytes group_id;
  std::int64_t epoch = 0;  // the group's epoch before the commit
  Bytes commit_msg;        // empty for a start that adds nobody
  std::optional<Bytes> welcome;
  std::optional<Bytes> group_info;
  JournalKind kind = JournalKind::commit;
  // The service accepted it; only the local merge is left.
  bool accepted = false;
};

struct InboxRow {
  std::int64_t id = 0;
  std::string item_id;
  Bytes group_id;
  std::int64_t epoch = 0;
  std::string kind;
  std::optional<std::string> sender;
  Bytes body;
};

struct OutboxMessage {
  std::string client_msg_id;
  Bytes group_id;
  std::int64_t epoch = 0;
  Bytes plaintext;
  Bytes ciphertext;
  std::int64_t created_at = 0;
};

// The chat's members as the service last listed them, in one transaction.
E2eResult<void> replace_group_roster(E2eStore& store, BytesView group_id, const std::vector<std::string>& user_ids);
// Oldest first; at most `limit` rows.
E2eResult<std::vector<InboxRow>> read_inbox_rows(E2eStore& store, std::int64_t limit);
// Removes the rows the caller has finished with, in one transaction.
E2eResult<void> delete_inbox_rows(E2eStore& store, const std::vector<std::int64_t>& ids);
// Forgets that these items failed to apply, so that the next apply tries them again
// (once the commits their group missed were read); applied or refused ones stay.
E2eResult<void> forget_failed_items(E2eStore& store, const std::vector<std::string>& item_ids);
// Inbox items of a chat that waits (for the commits its group missed), kept here so
// that the service's inbox can be read past them; each until its chat reads it.
struct KeptItem {
  std::string item_id;
  std::string chat;
  std::int64_t seq = 0;
  std::string record;  // the item as the service sent it
};
// In one transaction; an item kept already stays as it was.
E2eResult<void> keep_inbox_items(E2eStore& store, const std::vector<KeptItem>& items);
// By chat, then in the chat's order; at most `limit`.
E2eResult<std::vector<KeptItem>> read_kept_items(E2eStore& store, std::int64_t limit);
E2eResult<void> drop_kept_items(E2eStore& store, const std::vector<std::string>& item_ids);
// The chat's messages, by their seqs, that this device gave up when it joined the
// chat's group again around an epoch it could not read: it never reads them.
struct MissedTexts {
  std::string chat;
  std::int64_t from_seq = 0;
  std::int64_t to_seq = 0;
};
// Kept with the newest runs of each chat; a run that starts where one did grows to it.
E2eResult<void> note_missed_texts(E2eStore& store, const MissedTexts& missed);
// By chat, then by seq.
E2eResult<std::vector<MissedTexts>> read_missed_texts(E2eStore& store);
// Replaces the group's journaled commit, inside the caller's transaction.
E2eResult<std::int64_t> insert_journaled_commit(E2eStore& store, const JournaledCommit& commit);
// Oldest first; every group's when `group_id` is none.
E2eResult<std::vector<JournaledCommit>> read_journaled_commits(E2eStore& store,
                                                               std::optional<BytesView> group_id = std::nullopt);
// Records that the service accepted the group's journaled commit (its own statement).
E2eResult<void> mark_commit_accepted(E2eStore& store, BytesView group_id);
E2eResult<std::int64_t> delete_outbox_message(E2eStore& store, std::string_view client_msg_id);
// (group id, client message id), oldest first.
E2eResult<std::vector<std::pair<Bytes, std::string>>> list_outbox_messages(E2eStore& store);
E2eResult<std::optional<Bytes>> outbox_plaintext(E2eStore& store, std::string_view client_msg_id);
E2eResult<std::optional<OutboxMessage>> outbox_message(E2eStore& store, std::string_view client_msg_id);
E2eResult<bool> rejoin_pending(E2eStore& store, BytesView group_id);

// ---- a chat's group ----

// The configuration every chat group runs with (creation and joins alike).
mls::GroupConfig chat_join_config();

struct CredentialWithKey {
  mls::Credential credential;
  Bytes signature_key;
};
CredentialWithKey own_credential_with_key(const identity::DeviceSigner& signer);

// A fresh 63-byte group id ("vy-chat/1:", the chat id, ":", 16 random bytes) and its
// one-member group at epoch 0. RefusedByPolicy unless the chat id is lowercase UUID text.
E2eResult<Bytes> create_chat_group(E2eStore& store, std::string_view chat_id);
E2eResult<Bytes> create_group_with_id(E2eStore& store, BytesView group_id);
// The signed GroupInfo of the current epoch as an MLSMessage.
E2eResult<Bytes> export_group_info(E2eStore& store, BytesView group_id);
// The members' credential identities in leaf order (invalid UTF-8 replaced).
E2eResult<std::vector<std::string>> group_member_identities(E2eStore& store, BytesView group_id);

// The service accepted the group: its epoch, its bound chat or its journal row says so.
E2eResult<bool> group_accepted(E2eStore& store, BytesView group_id);

// ---- the chat-to-group binding ----

// Whether the group id is the chat's own: "vy-chat/1:", the chat id, ":", 16 bytes.
bool group_id_of_chat(BytesView group_id, std::string_view chat_id);
// GroupMismatch for a group id that is not the chat's own, or a group bound elsewhere.
E2eResult<void> bind_group_to_chat(E2eStore& store, BytesView group_id, std::string_view chat_id);
E2eResult<std::optional<Bytes>> group_for_chat(E2eStore& store, std::string_view chat_id);
// The chat a group is bound to, for posting its journaled work again.
E2eResult<std::optional<std::string>> chat_for_group(E2eStore& store, BytesView group_id);
// Removes a group the service never accepted, with all its rows.
E2eResult<void> discard_unaccepted_group(E2eStore& store, BytesView group_id);

// ---- member device trust ----

class DeviceTrustCheck {
 public:
  DeviceTrustCheck(const identity::DeviceSigner& signer, E2eStore& store);
  // Refuses a leaf that claims this device with another key, a key its account key
  // did not certify, and (not `received`) a revoked device; a device without a trusted
  // entry only notes its user.
  E2eResult<void> check_leaf(BytesView identity, BytesView signature_key, bool received);
  // NeedKeys for the noted users.
  E2eResult<void> finish() const;
  bool accept_own_user_devices = false;
  [[nodiscard]] const std::vector<std::string>& missing_users() const { return missing_users_; }

 private:
  std::string own_identity_;
  Bytes own_signature_key_;
  E2eStore& store_;
  std::vector<std::string> missing_users_;
};

// ---- member devices and the commit journal ----

// Adds the devices of these key packages (each one MLSMessage) by a commit kept as
// the group's pending commit and journaled as `kind`, in one transaction.
E2eResult<JournaledCommit> add_group_devices(E2eStore& store, BytesView group_id, const std::vector<Bytes>& key_packages,
                                            JournalKind kind = JournalKind::commit);
// The key packages a new group can take, in order; the others with the reason each
// one failed its checks (a device without trust counts as failed).
struct SortedKeyPackages {
  std::vector<Bytes> usable;
  std::vector<std::pair<std::size_t, std::string>> skipped;  // index in the input, reason
};
E2eResult<SortedKeyPackages> sort_key_packages(E2eStore& store, BytesView group_id,
                                               const std::vector<Bytes>& key_packages);
struct DeviceRef {
  std::string user_id;
  std::string device_id;
};
E2eResult<JournaledCommit> remove_group_devices(E2eStore& store, BytesView group_id, const std::vector<DeviceRef>& devices);
E2eResult<std::optional<JournaledCommit>> remove_revoked_devices(E2eStore& store, BytesView group_id);
// After the service accepted: the new epoch, the journal row gone. A start that added
// nobody has nothing to merge: its row goes and the group counts as accepted.
E2eResult<std::uint64_t> merge_pending_commit(E2eStore& store, BytesView group_id);
// After the service refused: the old epoch again (a refused rejoin deletes the group).
E2eResult<void> drop_pending_commit(E2eStore& store, BytesView group_id);
// The start of a group that adds nobody, journaled so that it survives a lost answer.
E2eResult<JournaledCommit> journal_empty_start(E2eStore& store, BytesView group_id);

// ---- key packages ----

// `count` fresh one-time key packages, each an MLSMessage, stored in one transaction.
E2eResult<std::vector<Bytes>> generate_key_packages(E2eStore& store, std::size_t count);

// ---- the message journal ----

// A message the user sent into an encrypted chat, kept from the moment it was taken
// until its journal row of a group replaces it: a send cut off while the chat's group
// is still being started or joined loses nothing. A second keep of the same id changes
// nothing.
E2eResult<void> keep_early_message(E2eStore& store, std::string_view client_msg_id, std::string_view chat_id,
                                   BytesView plaintext);
// (chat id, client message id) of the kept messages, oldest first.
E2eResult<std::vector<std::pair<std::string, std::string>>> list_early_messages(E2eStore& store);

// Steps of an encrypted send before the post: the journaled ciphertext when the
// group's epoch has not moved, else a new one made from the journaled (or, the first
// time, the given) plaintext and journaled. One transaction.
E2eResult<Bytes> journal_outgoing_message(E2eStore& store, std::string_view client_msg_id, BytesView group_id,
                                          BytesView plaintext);

}  // namespace murmelo::e2e::groups
