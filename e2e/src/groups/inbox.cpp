// Inbox items applied to their groups, and the Welcome join.

#include "groups/inbox.h"

#include <algorithm>

#include "groups/sql.h"
#include "identity/account_key.h"
#include "identity/device_identity.h"
#include "json/writer.h"
#include "mls/mls_message.h"
#include "mls_storage/storage.h"
#include "result/try.h"
#include "trust/identity.h"

namespace murmelo::e2e::groups {

using namespace detail;

namespace {

// SQLite's result code SQLITE_FULL, used for the simulated write failure below.
constexpr int kSqliteFull = 13;

E2eResult<void> write_group(E2eStore& s, const mls::Group& g, bool fresh = false) {
  // A pending fault fails the write before storage is touched and counts down by one: after a
  // count of 2 the next two writes fail and the third goes through. It has the form of a full
  // disk, so callers take the same path as for a real one.
  if (s.group_write_faults > 0) {
    --s.group_write_faults;
    return fail(E2eError::Sqlite{kSqliteFull, "database or disk is full"});
  }
  // The error's type decides what happens to an item: apply_group_message stops on Sqlite and
  // records nothing, so the item can be tried again, while other types are recorded against it. A
  // database failure must therefore come out as Sqlite; the code 0 only says that no result code
  // was passed on.
  if (auto r = fresh ? mls_storage::store_new_group(s.conn, g) : mls_storage::store_group(s.conn, g); !r) {
    if (r.error().kind == mls_storage::StorageError::Kind::sqlite) return fail(E2eError::Sqlite{0, r.error().text()});
    return fail(storage_error(r.error()));
  }
  return {};
}

std::string json_string(std::string_view s) {
  json::Writer w;
  w.string(s);
  return w.take();
}

void write_list(json::Writer& w, const std::vector<std::string>& v) {
  w.begin_array();
  for (const auto& s : v) w.string(s);
  w.end_array();
}

// This form is stored in e2e_need_keys.users, where users_awaited_in_chat takes it apart with
// json_each, so it must stay a plain JSON array of strings.
std::string json_list(const std::vector<std::string>& v) {
  json::Writer w;
  write_list(w, v);
  return w.take();
}

// A "members" row's body: {"added":[...],"removed":[...]}.
std::string members_body(const std::vector<std::string>& added, const std::vector<std::string>& removed) {
  json::Writer w;
  w.begin_object();
  w.plain_key("added");
  write_list(w, added);
  w.plain_key("removed");
  write_list(w, removed);
  w.end_object();
  return w.take();
}

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Gives text for names and comparisons: empty when the credential is not a basic one, and with
// invalid UTF-8 replaced. Trust checks take the raw identity bytes instead, since two different
// byte strings can become the same text here.
std::string identity_of(const mls::LeafNode& leaf) {
  const Bytes* id = basic_identity(leaf.credential);
  return id ? lossy_utf8(*id) : std::string();
}

// A transient local failure: the item is tried again on its next delivery.
bool transient(const E2eError& e) { return e.is<E2eError::Sqlite>(); }

// The reason of an item error as recorded: a refusal's own text, else the message.
std::pair<std::string_view, std::string> classify(const E2eError& e) {
  // Only these two errors are final refusals. The rest, such as Malformed or Mls, count as failed,
  // which forget_failed_items can lift for another try. The first part of the pair views a
  // literal, so it stays valid after the call.
  if (const auto* b = e.get<E2eError::BadCredential>()) return {"refused", b->text};
  if (const auto* r = e.get<E2eError::RefusedByPolicy>()) return {"refused", r->text};
  return {"failed", e.message()};
}

struct Applied {
  ApplyOutcome outcome;
};

// Members whose identity is not basic or does not parse are passed over, not reported: they just
// cannot speak for the user.
E2eResult<bool> user_has_member_device(const mls::Group& group, std::string_view user_id) {
  for (const auto& m : group.members()) {
    const Bytes* id = basic_identity(m.node->credential);
    if (!id) continue;
    auto ids = trust::parse_identity(std::span<const std::uint8_t>(id->data(), id->size()));
    if (ids && ids->user_id == user_id) return true;
  }
  return false;
}

// The commit steps; the group is merged and stored, the result queued.
E2eResult<ApplyOutcome> apply_commit(E2eStore& s, const identity::DeviceSigner& signer, mls::Group& group,
                                     mls::ProcessedMessage& p, const std::string& item_id, const std::string& sender) {
  // A reference into p, emptied by merge_staged_commit below. Whatever is needed from the staged
  // state, leaves and flags alike, has to be read or copied before that call.
  mls::StagedCommit& staged = *p.staged;
  // Added leaves are looked up in the tree of the next epoch; without a next state the list stays
  // empty. The pointers collected here lead into that tree and are not valid after the merge.
  const mls::RatchetTree* next_tree = staged.next ? &staged.next->tree : nullptr;
  std::vector<const mls::LeafNode*> adds;
  if (next_tree)
    for (auto l : staged.added)
      if (const auto* leaf = next_tree->leaf(l)) adds.push_back(leaf);
  // All identities are parsed before any trust check, so a malformed one fails the commit before
  // keys are asked for. The later loops dereference basic_identity without a test and depend on
  // this pass.
  for (const auto* leaf : adds) {
    const Bytes* id = basic_identity(leaf->credential);
    if (!id) return fail(E2eError::bad_credential("identity lacks the chat: prefix"));
    if (auto ids = trust::parse_identity(std::span<const std::uint8_t>(id->data(), id->size())); !ids)
      return std::unexpected(ids.error());
  }
  if (staged.path_leaf) {
    const Bytes* id = basic_identity(staged.path_leaf->credential);
    if (!id) return fail(E2eError::bad_credential("identity lacks the chat: prefix"));
    if (auto ids = trust::parse_identity(std::span<const std::uint8_t>(id->data(), id->size())); !ids)
      return std::unexpected(ids.error());
  }
  // check_leaf only notes a user who has no trusted entry, and finish turns the notes into one
  // NeedKeys. Going through all the leaves first means one request names all the missing users.
  DeviceTrustCheck trust(signer, s);
  for (const auto* leaf : adds)
    if (auto t = trust.check_leaf(*basic_identity(leaf->credential), leaf->signature_key, true); !t)
      return std::unexpected(t.error());
  if (staged.path_leaf) {
    // A committer may bring a new leaf but not a new name. If the message carried no sender
    // credential, apply_one took sender from this same leaf, and the comparison holds by itself.
    if (identity_of(*staged.path_leaf) != sender)
      return fail(E2eError::refused_by_policy("a commit changed its sender's identity"));
    if (auto t = trust.check_leaf(*basic_identity(staged.path_leaf->credential), staged.path_leaf->signature_key, true);
        !t)
      return std::unexpected(t.error());
  }
  // Must come before the merge and the writes: on NeedKeys the item is rolled back and tried again
  // later against the old epoch.
  VY_TRY_VOID(trust.finish());
  std::vector<std::string> added;
  for (const auto* leaf : adds) added.push_back(identity_of(*leaf));
  // An external commit comes from someone who is not yet a member, so membership in the group
  // proves nothing and the right to join is decided here. With a roster of a and b present and c
  // marked as gone, c may join and d is refused.
  if (p.sender_type == mls::SenderType::new_member_commit) {
    VY_TRY(auto joiner, trust::parse_identity(std::string_view(sender)));
    VY_TRY(auto roster, read_group_roster(s, group.group_id()));
    bool allowed = false;
    if (roster) {
      // A former member's join the service ordered before their leaving, which this
      // device learned first (from the chat's members): the caller takes them out again
      // before it sends anything (MembersChanged names them as added).
      allowed = roster->contains(joiner.user_id);
      if (!allowed) {
        VY_TRY(auto former, was_in_roster(s, group.group_id(), joiner.user_id));
        allowed = former;
      }
    } else {
      // Without a roster, a user may join only if the group already has one of their devices. The
      // group is not merged yet, so the joiner's new leaf does not count for itself.
      VY_TRY(auto has, user_has_member_device(group, joiner.user_id));
      allowed = has;
    }
    if (!allowed) return fail(E2eError::refused_by_policy("an outsider tried to join by external commit"));
    // The joiner is named here from the sender, so that the stored row and the outcome both report
    // them as added.
    added.push_back(sender);
  }
  std::vector<std::string> removed;
  for (const auto& leaf : staged.removed_leaves) removed.push_back(identity_of(leaf));
  // Copied out now because the merge takes the staged state.
  const bool removes_us = staged.removes_us;
  const Bytes group_id = group.group_id();
  // Changes only the group in memory. The database holds the old epoch until write_group, and a
  // failure in between leaves it there.
  if (auto m = group.merge_staged_commit(std::move(staged)); !m) return fail(mls_error(m.error()));
  const auto epoch = group.epoch();
  if (removes_us) {
    // Nothing can be read or sent in it any more: the chat needs a new join.
    VY_TRY_VOID(remove_group_rows(s, group_id));
    // The merged group is not written, as that would bring back the state just deleted. e2e_inbox
    // is not among the cleared tables, so this row remains to tell the reader why the chat's group
    // is gone.
    auto row = insert_inbox_row(s, item_id, group_id, static_cast<std::int64_t>(epoch), "removed", sender,
                                text_bytes("{}"));
    if (!row) return std::unexpected(row.error());
    return ApplyOutcome{ApplyOutcome::RemovedFromGroup{item_id, group_id}};
  }
  VY_TRY_VOID(write_group(s, group));
  // A commit of our own still in the journal was made for the epoch that has just ended, so it can
  // no longer take effect.
  if (auto r = run(s, "DELETE FROM e2e_outbox_commit WHERE group_id = ?1", blob(group_id)); !r)
    return std::unexpected(r.error());
  // Built before the two lists are moved into the outcome. The row and the outcome both carry the
  // epoch after the merge.
  const std::string body = members_body(added, removed);
  VY_TRY_VOID(insert_inbox_row(s, item_id, group_id, static_cast<std::int64_t>(epoch), "members", sender, text_bytes(body)));
  return ApplyOutcome{ApplyOutcome::MembersChanged{item_id, group_id, epoch, std::move(added), std::move(removed)}};
}

// Steps 5 to 10 of one item, inside its transaction.
E2eResult<ApplyOutcome> apply_one(E2eStore& s, const GroupItem& item) {
  VY_TRY(auto signer, identity::load_identity_signer(s));
  auto message = mls::decode_mls_message(item.message);
  if (!message) return fail(E2eError::malformed("message", message.error().message()));
  // Points into message, which has to outlive its uses below. A Welcome has no group id and ends
  // here as malformed; it belongs in join_group_from_welcome.
  const Bytes* group_id = message->group_id();
  if (!group_id) return fail(E2eError::malformed("message", "WrongWireFormat"));
  // Loaded from the database for each item, so whatever process changes in memory is lost if the
  // item fails before write_group.
  auto group = identity::load_group(s, *group_id);
  if (!group) return std::unexpected(group.error());
  auto p = group->process(*message);
  if (!p) return fail(mls_error(p.error()));
  const std::string sender = p->sender_credential ? [&] {
    const Bytes* id = basic_identity(*p->sender_credential);
    return id ? lossy_utf8(*id) : std::string();
  }()
                                                  : (p->staged && p->staged->path_leaf ? identity_of(*p->staged->path_leaf)
                                                                                       : std::string());
  switch (p->kind) {
    case mls::ProcessedMessage::Kind::application: {
      // Used-up message keys are group state too.
      VY_TRY_VOID(write_group(s, *group));
      // Stores the epoch that process reported for the message, not the group's own. The row and
      // the group state share the item's transaction: were the used-up key stored without the row,
      // the text could not be decrypted again.
      auto row = insert_inbox_row(s, item.item_id, *group_id, static_cast<std::int64_t>(p->epoch), "message", sender,
                                  p->application_data);
      if (!row) return std::unexpected(row.error());
      return ApplyOutcome{ApplyOutcome::Message{item.item_id, *row}};
    }
    case mls::ProcessedMessage::Kind::proposal:
      // Returned before any write, so the proposal leaves no mark on the stored group. The error
      // counts as a refusal and is final.
      return fail(E2eError::refused_by_policy("standalone proposals are not accepted"));
    case mls::ProcessedMessage::Kind::commit:
      if (!p->staged) return fail(E2eError::mls("a commit without its staged state"));
      return apply_commit(s, signer, *group, *p, item.item_id, sender);
    case mls::ProcessedMessage::Kind::own_message:
      break;
  }
  return fail(E2eError::mls("own message delivered back to its sender"));
}

// The group id of an item without touching the database.
std::optional<Bytes> peek_group_id(const GroupItem& item) {
  // Undecodable input is no error here: apply_one decodes the item again and reports the reason.
  auto m = mls::decode_mls_message(item.message);
  if (!m || !m->group_id()) return std::nullopt;
  return *m->group_id();
}

// Waits for keys or refuses for good, in its own transaction.
E2eResult<ApplyOutcome> wait_or_refuse(E2eStore& s, const std::string& item_id, const std::vector<std::string>& users) {
  // The item's own transaction was rolled back, so the note needs a new one to survive. Only a
  // refusal goes into e2e_processed: a waiting item recorded there would come back as Duplicate
  // and not be tried again.
  VY_TRY(auto tx, begin(s));
  VY_TRY(auto wait, note_need_keys(s, item_id, users));
  if (!wait) {
    VY_TRY_VOID(record_processed_item(s, item_id, "refused", kNotCertified));
  }
  VY_TRY_VOID(commit(tx));
  if (wait) return ApplyOutcome{ApplyOutcome::NeedKeys{item_id, users}};
  return ApplyOutcome{ApplyOutcome::Refused{item_id, std::string(kNotCertified)}};
}

}  // namespace

void fail_next_group_writes(E2eStore& store, int count) { store.group_write_faults = count; }

E2eResult<void> remove_group_rows(E2eStore& s, BytesView group_id) {
  // A group unknown to the MLS storage is no failure, so the remaining rows are cleared even if
  // the group itself is already gone. No transaction is opened here; the deletes stand or fall
  // with the caller's.
  if (auto d = mls_storage::delete_group(s.conn, group_id);
      !d && d.error().kind != mls_storage::StorageError::Kind::unknown_group)
    return fail(E2eError::Sqlite{0, d.error().text()});
  // A table name cannot be a bound parameter, so it is joined into the SQL from these literals.
  for (std::string_view table : {"e2e_outbox_commit", "e2e_outbox_message", "e2e_roster", "e2e_rejoin", "e2e_chat"}) {
    const std::string sql = "DELETE FROM " + std::string(table) + " WHERE group_id = ?1";
    VY_TRY_VOID(run(s, sql, blob(group_id)));
  }
  return {};
}

// Unlike remove_group_rows, this keeps e2e_outbox_message and e2e_chat: the unsent messages and
// the chat's binding stay under the group id, while the MLS state, journaled commit, roster and
// rejoin mark go.
E2eResult<void> forget_group_state(E2eStore& s, BytesView group_id) {
  if (auto d = mls_storage::delete_group(s.conn, group_id);
      !d && d.error().kind != mls_storage::StorageError::Kind::unknown_group)
    return fail(E2eError::Sqlite{0, d.error().text()});
  for (std::string_view table : {"e2e_outbox_commit", "e2e_roster", "e2e_rejoin"}) {
    const std::string sql = "DELETE FROM " + std::string(table) + " WHERE group_id = ?1";
    VY_TRY_VOID(run(s, sql, blob(group_id)));
  }
  return {};
}

// Group and epoch have to change together. If both groups stood at epoch 5, a row moved with its
// epoch would look current, though its ciphertext was made for the old group.
E2eResult<void> move_outbox_messages(E2eStore& s, BytesView from, BytesView to) {
  // No epoch is negative: every moved row is encrypted again before it is posted.
  VY_TRY_VOID(run(s, "UPDATE e2e_outbox_message SET group_id = ?2, epoch = -1 WHERE group_id = ?1", blob(from), blob(to)));
  return {};
}

// Builds and stores everything in one transaction and returns the commit for the caller to post.
// The group is already kept in its joined state then, so a refusal by the service has to be
// followed by drop_pending_commit.
E2eResult<JournaledCommit> join_by_group_info(E2eStore& s, BytesView group_info) {
  VY_TRY(auto tx, begin(s));
  VY_TRY(auto signer, identity::load_identity_signer(s));
  auto message = mls::decode_mls_message(group_info);
  if (!message) return fail(E2eError::malformed("group info", message.error().message()));
  const auto* gi = std::get_if<mls::GroupInfo>(&message->message);
  if (!gi) return fail(E2eError::malformed("group info", "not a GroupInfo"));
  if (static_cast<std::uint16_t>(gi->group_context.cipher_suite) != s.suite())
    return fail(E2eError::refused_by_policy("the group uses another cipher suite"));
  const Bytes group_id = gi->group_context.group_id;
  // Only a group that loads counts as present. To join again, the device must first drop its old
  // state, as forget_group_state does.
  if (identity::load_group(s, group_id)) return fail(E2eError::refused_by_policy("this device is already in the group"));
  auto cred = own_credential_with_key(signer);
  // Made only for its leaf node, which carries this device's credential into the join. The key
  // package itself is neither stored nor returned.
  auto bundle = mls::create_key_package(s.crypto, cred.credential, signer.private_key.view(),
                                        mls::default_capabilities(s.crypto.id()),
                                        mls::default_lifetime(mls::unix_seconds(std::chrono::system_clock::now())));
  if (!bundle) return fail(mls_error(bundle.error()));
  DeviceTrustCheck trust(signer, s);
  trust.accept_own_user_devices = true;
  auto joined = mls::Group::join_by_external_commit(s.crypto, *gi, std::move(bundle->key_package.leaf_node),
                                                    signer.private_key.clone(), chat_join_config());
  if (!joined) return fail(mls_error(joined.error()));
  // Walks the members as they are after the join. Nothing has been written yet, so a refusal
  // leaves no trace. Missing keys go straight to the caller as NeedKeys, with no row in
  // e2e_need_keys.
  for (const auto& m : joined->group.members()) {
    const Bytes* id = basic_identity(m.node->credential);
    if (!id) return fail(E2eError::bad_credential("identity lacks the chat: prefix"));
    VY_TRY_VOID(trust.check_leaf(*id, m.node->signature_key, true));
  }
  VY_TRY_VOID(trust.finish());
  VY_TRY_VOID(write_group(s, joined->group, true));
  if (auto r = run(s, "INSERT OR REPLACE INTO e2e_rejoin(group_id, created_at) VALUES (?1, ?2)", blob(group_id),
                   identity::unix_now_ms());
      !r)
    return std::unexpected(r.error());
  // The journal takes the epoch before the commit: for a GroupInfo of epoch 7 it says 7, while the
  // group stored above is at 8.
  JournaledCommit j{group_id, static_cast<std::int64_t>(gi->group_context.epoch), std::move(joined->messages.commit),
                    std::nullopt, std::move(joined->messages.group_info), JournalKind::rejoin, false};
  // An empty GroupInfo is turned into none, so the journal does not offer zero bytes as something
  // to post.
  if (j.group_info && j.group_info->empty()) j.group_info.reset();
  VY_TRY_VOID(insert_journaled_commit(s, j));
  VY_TRY_VOID(commit(tx));
  return j;
}

const std::string& ApplyOutcome::item_id() const {
  // Compiles only while every alternative has an item_id. The reference points into this outcome
  // and must not outlive it.
  return std::visit([](const auto& v) -> const std::string& { return v.item_id; }, value);
}

std::string ApplyOutcome::debug() const {
  const auto text = [](std::string_view s) { return json_string(s); };
  const auto bytes = [](const Bytes& b) {
    // Bytes are written in decimal: {1, 255} becomes [1, 255].
    std::string out = "[";
    for (std::size_t i = 0; i < b.size(); ++i) out += (i ? ", " : "") + std::to_string(b[i]);
    return out + "]";
  };
  const auto list = [&](const std::vector<std::string>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + text(v[i]);
    return out + "]";
  };
  return std::visit(
      [&](const auto& v) -> std::string {
        using T = std::remove_cvref_t<decltype(v)>;
        // There is no return after the chain below, so a new alternative needs its own branch.
        const std::string id = "item_id: " + text(v.item_id);
        if constexpr (std::is_same_v<T, Message>) return "Message { " + id + ", inbox_id: " + std::to_string(v.inbox_id) + " }";
        if constexpr (std::is_same_v<T, MembersChanged>)
          return "MembersChanged { " + id + ", group_id: " + bytes(v.group_id) + ", epoch: " + std::to_string(v.epoch) +
                 ", added: " + list(v.added) + ", removed: " + list(v.removed) + " }";
        if constexpr (std::is_same_v<T, RemovedFromGroup>) return "RemovedFromGroup { " + id + ", group_id: " + bytes(v.group_id) + " }";
        if constexpr (std::is_same_v<T, Joined>)
          return "Joined { " + id + ", group_id: " + bytes(v.group_id) + ", epoch: " + std::to_string(v.epoch) + " }";
        if constexpr (std::is_same_v<T, Duplicate>) return "Duplicate { " + id + " }";
        if constexpr (std::is_same_v<T, Refused>) return "Refused { " + id + ", reason: " + text(v.reason) + " }";
        if constexpr (std::is_same_v<T, NeedKeys>) return "NeedKeys { " + id + ", user_ids: " + list(v.user_ids) + " }";
        if constexpr (std::is_same_v<T, Failed>) return "Failed { " + id + ", reason: " + text(v.reason) + " }";
      },
      value);
}

E2eResult<bool> is_item_processed(E2eStore& s, std::string_view item_id) {
  // Any recorded outcome counts, "failed" and "refused" as well as "ok". An item that waits for
  // keys has no row here and so is tried again.
  VY_TRY(auto row, scalar(s, "SELECT 1 FROM e2e_processed WHERE item_id = ?1", item_id));
  return row.has_value();
}

E2eResult<void> record_processed_item(E2eStore& s, std::string_view item_id, std::string_view outcome,
                                      std::optional<std::string_view> detail) {
  // Runs in the caller's transaction, so that the record and the item's effects are stored
  // together. Otherwise a crash between them could apply an item twice or lose it.
  auto st = s.conn.prepare("INSERT INTO e2e_processed(item_id, outcome, detail, processed_at) VALUES (?1, ?2, ?3, ?4)");
  if (!st) return fail(st.error());
  if (auto b = st->bind_all(item_id, outcome); !b) return fail(b.error());
  if (auto b = detail ? st->bind(3, *detail) : st->bind(3, std::nullopt); !b) return fail(b.error());
  if (auto b = st->bind(4, identity::unix_now_ms()); !b) return fail(b.error());
  if (auto r = st->run(); !r) return fail(r.error());
  return {};
}

E2eResult<std::int64_t> insert_inbox_row(E2eStore& s, std::string_view item_id, BytesView group_id, std::int64_t epoch,
                                         std::string_view kind, std::string_view sender, BytesView body) {
  auto r = run(s,
               "INSERT INTO e2e_inbox(item_id, group_id, epoch, kind, sender, body, created_at) VALUES (?1, ?2, ?3, "
               "?4, ?5, ?6, ?7)",
               item_id, blob(group_id), epoch, kind, sender, blob(body), identity::unix_now_ms());
  if (!r) return std::unexpected(r.error());
  // The id belongs to the connection's latest insert, so it has to be read before another row is
  // inserted.
  return s.conn.last_insert_rowid();
}

E2eResult<bool> was_in_roster(E2eStore& s, BytesView group_id, std::string_view user_id) {
  // Rows with present = 0 are users who have left; read_group_roster reads the others.
  VY_TRY(auto row, scalar(s, "SELECT 1 FROM e2e_roster WHERE group_id = ?1 AND user_id = ?2 AND present = 0",
                          blob(group_id), user_id));
  return row.has_value();
}

E2eResult<std::optional<std::set<std::string>>> read_group_roster(E2eStore& s, BytesView group_id) {
  auto st = s.conn.prepare("SELECT user_id FROM e2e_roster WHERE group_id = ?1 AND present = 1");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, blob(group_id)); !b) return fail(b.error());
  std::set<std::string> users;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    users.insert(st->column_text(0));
  }
  // No present user gives none, not an empty set, even if rows of former members exist.
  // apply_commit takes none to mean that no roster is known and looks at the group's members.
  if (users.empty()) return std::optional<std::set<std::string>>{};
  return std::optional<std::set<std::string>>{std::move(users)};
}

E2eResult<bool> note_need_keys(E2eStore& s, std::string_view item_id, const std::vector<std::string>& user_ids) {
  // Returns true to wait and false to give up. If the item asked at 10 and the user's entry was
  // learned at 12, the answer came and did not help, so it gives up; learned at 9 means still
  // waiting.
  VY_TRY(auto asked, scalar(s, "SELECT asked_seq FROM e2e_need_keys WHERE item_id = ?1", item_id));
  if (asked) {
    bool all_learned = true;
    for (const auto& user : user_ids) {
      VY_TRY(auto learned, scalar(s, "SELECT learned_seq FROM e2e_pins WHERE user_id = ?1", std::string_view(user)));
      // A user without a pin counts as 0. One entry not newer than the question is enough to keep
      // the item waiting.
      if (learned.value_or(0) <= *asked) all_learned = false;
    }
    if (all_learned) {
      VY_TRY_VOID(run(s, "DELETE FROM e2e_need_keys WHERE item_id = ?1", item_id));
      return false;
    }
  }
  // Each new wait takes a new number, so the next attempt looks for entries learned after this
  // one. The user list is replaced too, since the item may now lack other users.
  VY_TRY(auto seq, identity::next_trust_seq(s));
  auto r = run(s,
               "INSERT INTO e2e_need_keys(item_id, users, asked_seq) VALUES (?1, ?2, ?3)\n"
               "         ON CONFLICT(item_id) DO UPDATE SET users = excluded.users, asked_seq = excluded.asked_seq",
               item_id, std::string_view(json_list(user_ids)), static_cast<std::int64_t>(seq));
  if (!r) return std::unexpected(r.error());
  return true;
}

E2eResult<std::vector<std::string>> users_awaited_in_chat(E2eStore& s, std::string_view chat_id) {
  // Item keys are "<chat>:<seq>", a missed commit's "e:<chat>:<epoch>"; one applied or
  // refused since is no longer waiting, whatever its row says.
  auto st = s.conn.prepare(
      "SELECT DISTINCT j.value FROM e2e_need_keys n, json_each(n.users) j\n"
      " WHERE (substr(n.item_id, 1, length(?1)) = ?1 OR substr(n.item_id, 1, length(?1) + 2) = 'e:' || ?1)\n"
      "   AND NOT EXISTS (SELECT 1 FROM e2e_processed p WHERE p.item_id = n.item_id)\n"
      " ORDER BY 1");
  if (!st) return fail(st.error());
  // The colon ends the id: "c1:" matches "c1:42" and "e:c1:7" but not "c10:42".
  const std::string prefix = std::string(chat_id) + ":";
  if (auto b = st->bind(1, std::string_view(prefix)); !b) return fail(b.error());
  std::vector<std::string> users;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    users.push_back(st->column_text(0));
  }
  return users;
}

// Gives one outcome per item, in input order, with a transaction for each item. An error return
// drops the outcomes gathered so far, but those items stay committed and come back as Duplicate on
// the next call.
E2eResult<std::vector<ApplyOutcome>> apply_group_message(E2eStore& s, const std::vector<GroupItem>& items) {
  std::vector<ApplyOutcome> out;
  out.reserve(items.size());
  // Groups held up in this call, with the users they wait for. If the commit to epoch 5 waits, a
  // message sent in epoch 5 cannot be read yet and would be recorded as failed, so later items of
  // the group are not tried. Nothing is stored for them, and a new delivery starts afresh.
  std::vector<std::pair<Bytes, std::vector<std::string>>> waiting;
  for (const auto& item : items) {
    const auto group_id = peek_group_id(item);
    if (group_id) {
      auto w = std::ranges::find_if(waiting, [&](const auto& e) { return e.first == *group_id; });
      if (w != waiting.end()) {
        out.push_back(ApplyOutcome{ApplyOutcome::NeedKeys{item.item_id, w->second}});
        continue;
      }
    }
    // Kept outside the block so that the error outlives the transaction, which must be rolled back
    // before the handling below begins its own.
    std::optional<E2eError> error;
    {
      VY_TRY(auto tx, begin(s));
      VY_TRY(auto done, is_item_processed(s, item.item_id));
      if (done) {
        out.push_back(ApplyOutcome{ApplyOutcome::Duplicate{item.item_id}});
        continue;
      }
      auto applied = apply_one(s, item);
      if (applied) {
        // Committed with the item's effects, and the outcome is reported only after the commit:
        // what the caller sees is already stored.
        VY_TRY_VOID(record_processed_item(s, item.item_id, "ok", std::nullopt));
        VY_TRY_VOID(commit(tx));
        out.push_back(std::move(*applied));
        continue;
      }
      error = std::move(applied.error());
    }  // rolled back
    // Ends the whole call, so that later items do not overtake this one. With nothing recorded, it
    // is tried in full next time.
    if (transient(*error)) return std::unexpected(std::move(*error));
    if (const auto* need = error->get<E2eError::NeedKeys>()) {
      VY_TRY(auto o, wait_or_refuse(s, item.item_id, need->users));
      // Only a real wait blocks the group. If the item was refused for good, the items behind it
      // are still tried.
      if (group_id && o.get<ApplyOutcome::NeedKeys>()) waiting.emplace_back(*group_id, need->users);
      out.push_back(std::move(o));
      continue;
    }
    auto [outcome, reason] = classify(*error);
    VY_TRY(auto tx, begin(s));
    // The failure gets a transaction of its own, as the item's was rolled back. From now on a new
    // delivery is a Duplicate.
    VY_TRY_VOID(record_processed_item(s, item.item_id, outcome, reason));
    VY_TRY_VOID(commit(tx));
    if (outcome == "refused") {
      out.push_back(ApplyOutcome{ApplyOutcome::Refused{item.item_id, std::move(reason)}});
    } else {
      out.push_back(ApplyOutcome{ApplyOutcome::Failed{item.item_id, std::move(reason)}});
    }
  }
  return out;
}

// Unlike apply_group_message, this returns errors to the caller without recording them against the
// item. Only a join, or a refusal after the keys were learned, marks it as processed.
E2eResult<ApplyOutcome> join_group_from_welcome(E2eStore& s, const GroupItem& item,
                                                std::optional<std::string_view> chat_id) {
  std::vector<std::string> missing;
  {
    VY_TRY(auto tx, begin(s));
    VY_TRY(auto done, is_item_processed(s, item.item_id));
    if (done) return ApplyOutcome{ApplyOutcome::Duplicate{item.item_id}};
    auto message = mls::decode_mls_message(item.message);
    if (!message) return fail(E2eError::malformed("welcome", message.error().message()));
    const auto* welcome = std::get_if<mls::Welcome>(&message->message);
    if (!welcome) return fail(E2eError::malformed("welcome", "not a Welcome"));
    auto staged = mls_storage::stage_welcome(s.conn, *welcome);
    if (!staged) return fail(storage_error(staged.error()));
    if (static_cast<std::uint16_t>(staged->context().cipher_suite) != s.suite())
      return fail(E2eError::refused_by_policy("group uses a different cipher suite"));
    // Checked before any member's trust, so a group offered for the wrong chat does not lead to a
    // request for keys. Without a chat_id the check is left out.
    if (chat_id && !group_id_of_chat(staged->context().group_id, *chat_id)) return fail(E2eError::GroupMismatch{});
    VY_TRY(auto signer, identity::load_identity_signer(s));
    DeviceTrustCheck trust(signer, s);
    for (const auto& m : staged->members()) {
      const Bytes* id = basic_identity(m.node->credential);
      if (!id) return fail(E2eError::bad_credential("identity lacks the chat: prefix"));
      VY_TRY_VOID(trust.check_leaf(*id, m.node->signature_key, true));
    }
    if (auto f = trust.finish(); !f) {
      const auto* need = f.error().get<E2eError::NeedKeys>();
      if (!need) return std::unexpected(f.error());
      // Copied, because need points into f, which ends with this statement.
      missing = need->users;
    } else {
      // Takes the staged state, so its context and members must be read before this line.
      auto group = mls::Group::from_welcome(std::move(*staged), chat_join_config());
      if (!group) return fail(mls_error(group.error()));
      VY_TRY_VOID(write_group(s, *group, true));
      VY_TRY_VOID(record_processed_item(s, item.item_id, "ok", std::nullopt));
      VY_TRY_VOID(commit(tx));
      return ApplyOutcome{ApplyOutcome::Joined{item.item_id, group->group_id(), group->epoch()}};
    }
  }  // rolled back: the key package stays for the next delivery
  // Reached only when users are missing. It has to stay outside the block, or the note would be
  // rolled back with the join.
  return wait_or_refuse(s, item.item_id, missing);
}

}  // namespace murmelo::e2e::groups
