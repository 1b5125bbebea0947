// The group tables' rows, the chat-to-group binding and the message journal.

#include <cstring>

#include "groups/group_store.h"
#include "groups/sql.h"
#include "mls_storage/storage.h"
#include "result/try.h"

namespace murmelo::e2e::groups {

using namespace detail;

namespace {

// These 10 bytes open every group id that group_id_of_chat accepts. The offsets 10 and 46 there
// are counted from this length, so a prefix of another length would need them changed too.
constexpr std::string_view kGroupIdPrefix = "vy-chat/1:";

// Inverse of journal_kind_text, so a kind added there must be added here, or rows written with it
// can't be read back. Unknown text gives nullopt, which read_journaled_commits turns into an
// error.
std::optional<JournalKind> kind_from_text(std::string_view t) {
  if (t == "start") return JournalKind::start;
  if (t == "commit") return JournalKind::commit;
  if (t == "rejoin") return JournalKind::rejoin;
  return std::nullopt;
}

// Keeps SQL NULL apart from a blob of zero length: NULL gives nullopt, the empty blob gives an
// empty Bytes.
std::optional<Bytes> optional_blob(const sqlite::Statement& st, int i) {
  if (st.column_type(i) == sqlite::ColumnType::null) return std::nullopt;
  return bytes_of(st.column_blob(i));
}

// A column that must hold this type; a stored value of another type is an error.
E2eResult<void> expect(const sqlite::Statement& st, int i, sqlite::ColumnType t) {
  // SQLite can store a value of another type than the column declares and converts it silently on
  // read, so the stored type is compared before the value is used. NULL is a type of its own here
  // and fails a check for text or blob.
  if (st.column_type(i) == t) return {};
  return fail(E2eError::Sqlite{20, "column " + std::to_string(i) + " holds another type"});  // SQLITE_MISMATCH
}

}  // namespace

std::string_view journal_kind_text(JournalKind k) {
  switch (k) {
    case JournalKind::start: return "start";
    case JournalKind::commit: return "commit";
    case JournalKind::rejoin: return "rejoin";
  }
  // Reached only when k holds a value outside the three enumerators.
  return "commit";
}

// Marks everyone absent, then the listed users present, in one transaction. With A and B stored
// and {B, C} given, A ends at 0, B and C at 1. An empty list leaves every known member as former,
// and a repeated id just sets 1 again.
E2eResult<void> replace_group_roster(E2eStore& store, BytesView group_id, const std::vector<std::string>& user_ids) {
  VY_TRY(auto tx, begin(store));
  // Those who left stay known as former members (present 0).
  if (auto r = run(store, "UPDATE e2e_roster SET present = 0 WHERE group_id = ?1", blob(group_id)); !r)
    return std::unexpected(r.error());
  for (const auto& user : user_ids)
    if (auto r = run(store,
                     "INSERT INTO e2e_roster(group_id, user_id, present) VALUES (?1, ?2, 1)\n"
                     "         ON CONFLICT(group_id, user_id) DO UPDATE SET present = 1",
                     blob(group_id), std::string_view(user));
        !r)
      return std::unexpected(r.error());
  return commit(tx);
}

// Only rows whose outcome is 'failed' go; an id recorded with another outcome keeps its row, and
// an unknown id is no error.
E2eResult<void> forget_failed_items(E2eStore& store, const std::vector<std::string>& item_ids) {
  VY_TRY(auto tx, begin(store));
  for (const auto& id : item_ids)
    if (auto r = run(store, "DELETE FROM e2e_processed WHERE item_id = ?1 AND outcome = 'failed'", std::string_view(id));
        !r)
      return std::unexpected(r.error());
  return commit(tx);
}

// An item that is already kept stays as first stored, because OR IGNORE skips the conflicting
// insert instead of failing the batch. The caller isn't told which items were skipped.
E2eResult<void> keep_inbox_items(E2eStore& store, const std::vector<KeptItem>& items) {
  VY_TRY(auto tx, begin(store));
  for (const auto& i : items)
    VY_TRY_VOID(run(store, "INSERT OR IGNORE INTO e2e_kept_item(item_id, chat, seq, record) VALUES (?1, ?2, ?3, ?4)",
                    std::string_view(i.item_id), std::string_view(i.chat), i.seq, std::string_view(i.record)));
  return commit(tx);
}

// Reading removes nothing; the rows stay until drop_kept_items gets their ids. The limit cuts
// after sorting by chat, so with chat a at seq 5 and 9, chat b at seq 1 and a limit of 2, both
// rows of a come back and none of b.
E2eResult<std::vector<KeptItem>> read_kept_items(E2eStore& store, std::int64_t limit) {
  auto st = store.conn.prepare("SELECT item_id, chat, seq, record FROM e2e_kept_item ORDER BY chat, seq LIMIT ?1");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, limit); !b) return fail(b.error());
  std::vector<KeptItem> out;
  for (;;) {
    // A step answers twice: the outer result says whether it failed, the inner bool whether there
    // is a row. Testing only the outer one would loop past the end.
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    out.push_back(KeptItem{st->column_text(0), st->column_text(1), st->column_int64(2), st->column_text(3)});
  }
  return out;
}

E2eResult<void> drop_kept_items(E2eStore& store, const std::vector<std::string>& item_ids) {
  // Nothing to delete, so no write transaction is opened.
  if (item_ids.empty()) return {};
  VY_TRY(auto tx, begin(store));
  for (const auto& id : item_ids)
    VY_TRY_VOID(run(store, "DELETE FROM e2e_kept_item WHERE item_id = ?1", std::string_view(id)));
  return commit(tx);
}

E2eResult<void> note_missed_texts(E2eStore& store, const MissedTexts& missed) {
  // Bounded per chat: a chat that falls behind again and again keeps its newest runs.
  constexpr std::int64_t kRunsPerChat = 64;
  VY_TRY(auto tx, begin(store));
  // A run is keyed by chat and first seq, and a repeat can only lengthen it: 10-20 followed by
  // 10-15 stays 10-20, while 10-30 makes it 10-30. Runs with different starts aren't merged, so
  // 10-20 and 15-25 remain two rows.
  VY_TRY_VOID(run(store,
                  "INSERT INTO e2e_missed(chat, from_seq, to_seq) VALUES (?1, ?2, ?3)\n"
                  "       ON CONFLICT(chat, from_seq) DO UPDATE SET to_seq = max(to_seq, excluded.to_seq)",
                  std::string_view(missed.chat), missed.from_seq, missed.to_seq));
  // Runs after the insert so that the new run counts toward the 64. Newest means highest from_seq,
  // not latest noted: if the run just added has the lowest start of 65, it is the one removed.
  VY_TRY_VOID(run(store,
                  "DELETE FROM e2e_missed WHERE chat = ?1 AND from_seq NOT IN\n"
                  "       (SELECT from_seq FROM e2e_missed WHERE chat = ?1 ORDER BY from_seq DESC LIMIT ?2)",
                  std::string_view(missed.chat), kRunsPerChat));
  return commit(tx);
}

E2eResult<std::vector<MissedTexts>> read_missed_texts(E2eStore& store) {
  auto st = store.conn.prepare("SELECT chat, from_seq, to_seq FROM e2e_missed ORDER BY chat, from_seq");
  if (!st) return fail(st.error());
  std::vector<MissedTexts> out;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    VY_TRY_VOID(expect(*st, 0, sqlite::ColumnType::text));
    out.push_back(MissedTexts{st->column_text(0), st->column_int64(1), st->column_int64(2)});
  }
  return out;
}

// Rows come in id order, so a limit returns the lowest ids first. They stay in the table until
// delete_inbox_rows is given their ids.
E2eResult<std::vector<InboxRow>> read_inbox_rows(E2eStore& store, std::int64_t limit) {
  auto st = store.conn.prepare("SELECT id, item_id, group_id, epoch, kind, sender, body FROM e2e_inbox ORDER BY id LIMIT ?1");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, limit); !b) return fail(b.error());
  std::vector<InboxRow> out;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    // Columns 1 and 4 are item_id and kind; a row with anything but text there fails the whole
    // read. The indexes follow the SELECT list and must move with it.
    for (auto [i, t] : {std::pair{1, sqlite::ColumnType::text}, std::pair{4, sqlite::ColumnType::text}})
      VY_TRY_VOID(expect(*st, i, t));
    InboxRow r{st->column_int64(0), st->column_text(1), bytes_of(st->column_blob(2)), st->column_int64(3),
               st->column_text(4), std::nullopt, bytes_of(st->column_blob(6))};
    // A NULL sender stays nullopt, so it can be told from an empty string.
    if (st->column_type(5) != sqlite::ColumnType::null) r.sender = st->column_text(5);
    out.push_back(std::move(r));
  }
  return out;
}

// A conflicting row is replaced whole, including its accepted flag and created_at. Journaling
// again with accepted false therefore takes back an earlier mark_commit_accepted, and the new time
// moves the row in the order read_journaled_commits uses.
E2eResult<std::int64_t> insert_journaled_commit(E2eStore& store, const JournaledCommit& c) {
  // A missing welcome or group_info is bound as NULL, which optional_blob turns back into nullopt
  // on reading.
  return run(store,
             "INSERT OR REPLACE INTO e2e_outbox_commit(group_id, epoch, commit_msg, welcome, group_info, created_at,\n"
             "         kind, accepted) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
             blob(c.group_id), c.epoch, blob(c.commit_msg),
             c.welcome ? std::optional<std::span<const std::byte>>(blob(*c.welcome)) : std::nullopt,
             c.group_info ? std::optional<std::span<const std::byte>>(blob(*c.group_info)) : std::nullopt,
             identity::unix_now_ms(), journal_kind_text(c.kind), std::int64_t{c.accepted ? 1 : 0});
}

// Without a group id, ?1 is bound to NULL and the first half of the WHERE lets every row through.
// Rows with the same created_at fall back to rowid, which keeps the order stable within one
// millisecond.
E2eResult<std::vector<JournaledCommit>> read_journaled_commits(E2eStore& store, std::optional<BytesView> group_id) {
  auto st = store.conn.prepare(
      "SELECT group_id, epoch, commit_msg, welcome, group_info, kind, accepted FROM e2e_outbox_commit\n"
      "         WHERE ?1 IS NULL OR group_id = ?1 ORDER BY created_at, rowid");
  if (!st) return fail(st.error());
  auto b = group_id ? st->bind(1, blob(*group_id)) : st->bind(1, std::nullopt);
  if (!b) return fail(b.error());
  std::vector<JournaledCommit> out;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    const auto kind = kind_from_text(st->column_text(5));
    // One row with an unknown kind fails the whole read rather than being left out, so the caller
    // never takes a partial journal for a complete one.
    if (!kind) return fail(E2eError::malformed("journal row", "unknown kind " + st->column_text(5)));
    out.push_back(JournaledCommit{bytes_of(st->column_blob(0)), st->column_int64(1), bytes_of(st->column_blob(2)),
                                  optional_blob(*st, 3), optional_blob(*st, 4), *kind, st->column_int64(6) != 0});
  }
  return out;
}

// The row is flagged, not deleted: group_accepted counts it for a group still at epoch 0. A group
// without a journal row is no error, the update just matches nothing.
E2eResult<void> mark_commit_accepted(E2eStore& store, BytesView group_id) {
  VY_TRY_VOID(run(store, "UPDATE e2e_outbox_commit SET accepted = 1 WHERE group_id = ?1", blob(group_id)));
  return {};
}

// Clears both places a message can wait, the early table and the journal, and returns the sum of
// deleted rows. Zero means the id was in neither.
E2eResult<std::int64_t> delete_outbox_message(E2eStore& store, std::string_view client_msg_id) {
  VY_TRY(auto early, run(store, "DELETE FROM e2e_outbox_early WHERE client_msg_id = ?1", client_msg_id));
  VY_TRY(auto n, run(store, "DELETE FROM e2e_outbox_message WHERE client_msg_id = ?1", client_msg_id));
  return n + early;
}

// Holds the text of a message that has no journal row yet. A second call with the same id keeps
// the first text and still succeeds.
E2eResult<void> keep_early_message(E2eStore& store, std::string_view client_msg_id, std::string_view chat_id,
                                   BytesView plaintext) {
  VY_TRY(auto tx, begin(store));
  // The check and the insert share one transaction. For an id that is already journaled nothing is
  // written, since journal_outgoing_message removes the early row once the journal has the
  // message.
  VY_TRY(auto journaled, scalar(store, "SELECT count(*) FROM e2e_outbox_message WHERE client_msg_id = ?1", client_msg_id));
  if (journaled.value_or(0) == 0) {
    if (auto r = run(store,
                     "INSERT INTO e2e_outbox_early(client_msg_id, chat, plaintext, created_at) VALUES (?1, ?2, ?3, ?4)\n"
                     "                         ON CONFLICT(client_msg_id) DO NOTHING",
                     client_msg_id, chat_id, blob(plaintext), identity::unix_now_ms());
        !r)
      return std::unexpected(r.error());
  }
  return commit(tx);
}

// Pairs are chat first, then message id, oldest first. Early rows know only their chat, whereas
// list_outbox_messages gives a group id in that place.
E2eResult<std::vector<std::pair<std::string, std::string>>> list_early_messages(E2eStore& store) {
  auto st = store.conn.prepare("SELECT chat, client_msg_id FROM e2e_outbox_early ORDER BY created_at, rowid");
  if (!st) return fail(st.error());
  std::vector<std::pair<std::string, std::string>> out;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    VY_TRY_VOID(expect(*st, 0, sqlite::ColumnType::text));
    VY_TRY_VOID(expect(*st, 1, sqlite::ColumnType::text));
    out.emplace_back(st->column_text(0), st->column_text(1));
  }
  return out;
}

E2eResult<std::vector<std::pair<Bytes, std::string>>> list_outbox_messages(E2eStore& store) {
  auto st = store.conn.prepare("SELECT group_id, client_msg_id FROM e2e_outbox_message ORDER BY created_at, rowid");
  if (!st) return fail(st.error());
  std::vector<std::pair<Bytes, std::string>> out;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    VY_TRY_VOID(expect(*st, 1, sqlite::ColumnType::text));
    out.emplace_back(bytes_of(st->column_blob(0)), st->column_text(1));
  }
  return out;
}

// No row is a success holding nullopt, distinct from a failed read. The epoch in the result is
// that of the stored ciphertext, which journal_outgoing_message compares with the group's current
// one.
E2eResult<std::optional<OutboxMessage>> outbox_message(E2eStore& store, std::string_view client_msg_id) {
  auto st = store.conn.prepare(
      "SELECT group_id, epoch, plaintext, ciphertext, created_at FROM e2e_outbox_message WHERE client_msg_id = ?1");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, client_msg_id); !b) return fail(b.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<OutboxMessage>{};
  return std::optional<OutboxMessage>{OutboxMessage{std::string(client_msg_id), bytes_of(st->column_blob(0)),
                                                    st->column_int64(1), bytes_of(st->column_blob(2)),
                                                    bytes_of(st->column_blob(3)), st->column_int64(4)}};
}

// Looks in the journal first and in the early table only when the journal has no row; an id found
// in neither gives nullopt.
E2eResult<std::optional<Bytes>> outbox_plaintext(E2eStore& store, std::string_view client_msg_id) {
  VY_TRY(auto m, outbox_message(store, client_msg_id));
  if (m) return std::optional<Bytes>{std::move(m->plaintext)};
  auto st = store.conn.prepare("SELECT plaintext FROM e2e_outbox_early WHERE client_msg_id = ?1");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, client_msg_id); !b) return fail(b.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<Bytes>{};
  VY_TRY_VOID(expect(*st, 0, sqlite::ColumnType::blob));
  return std::optional<Bytes>{bytes_of(st->column_blob(0))};
}

E2eResult<bool> rejoin_pending(E2eStore& store, BytesView group_id) {
  VY_TRY(auto n, scalar(store, "SELECT count(*) FROM e2e_rejoin WHERE group_id = ?1", blob(group_id)));
  return n.value_or(0) > 0;
}

// Any epoch above 0 counts as accepted. At epoch 0 the two counts are added, so one accepted row
// in either table is enough. Load errors pass through unchanged, and bind_group_to_chat relies on
// that to recognise UnknownGroup.
E2eResult<bool> group_accepted(E2eStore& store, BytesView group_id) {
  auto group = identity::load_group(store, group_id);
  if (!group) return std::unexpected(group.error());
  if (group->epoch() != 0) return true;
  // A group that started without adding anyone stays at epoch 0 once accepted; an
  // accepted start whose merge failed is still at epoch 0 too.
  auto n = scalar(store,
                  "SELECT (SELECT count(*) FROM e2e_chat WHERE group_id = ?1 AND accepted <> 0) + "
                  "(SELECT count(*) FROM e2e_outbox_commit WHERE group_id = ?1 AND accepted <> 0)",
                  blob(group_id));
  if (!n) return std::unexpected(n.error());
  return n->value_or(0) > 0;
}

bool group_id_of_chat(BytesView group_id, std::string_view chat_id) {
  // The layout is 10 bytes of prefix, 36 of chat id, a ':' at offset 46 and 16 more bytes: 10 + 36
  // + 1 + 16 = 63. The sizes are tested first because memcmp and the index would otherwise read
  // past a short input. The last 16 bytes aren't compared, so several groups can name the same
  // chat.
  return group_id.size() == 63 && chat_id.size() == 36 &&
         std::memcmp(group_id.data(), kGroupIdPrefix.data(), kGroupIdPrefix.size()) == 0 && group_id[46] == ':' &&
         std::memcmp(group_id.data() + 10, chat_id.data(), 36) == 0;
}

// Leaves the chat with this group as its only binding, or changes nothing. The refusals come
// before the first write: the id must name the chat, must not be bound to another one, and each
// other group bound to the chat must be replaceable.
E2eResult<void> bind_group_to_chat(E2eStore& store, BytesView group_id, std::string_view chat_id) {
  // Every group id names its chat; one that does not (another form included) could
  // carry one chat's members into another.
  if (!group_id_of_chat(group_id, chat_id)) return fail(E2eError::GroupMismatch{});
  VY_TRY(auto tx, begin(store));
  {
    auto st = store.conn.prepare("SELECT chat FROM e2e_chat WHERE group_id = ?1");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, blob(group_id)); !b) return fail(b.error());
    auto row = st->step();
    if (!row) return fail(row.error());
    if (*row && st->column_text(0) != chat_id) return fail(E2eError::GroupMismatch{});
  }
  // The ids are collected first, so no cursor is open on e2e_chat while the groups are loaded and
  // the table is changed below.
  std::vector<Bytes> others;
  {
    auto st = store.conn.prepare("SELECT group_id FROM e2e_chat WHERE chat = ?1 AND group_id <> ?2");
    if (!st) return fail(st.error());
    if (auto b = st->bind_all(chat_id, blob(group_id)); !b) return fail(b.error());
    for (;;) {
      auto row = st->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      others.push_back(bytes_of(st->column_blob(0)));
    }
  }
  // Another group gives way only if its state is gone or if it is unaccepted and has a journaled
  // commit. One at epoch 0 with an unaccepted start in the journal is replaced; one at epoch 3
  // ends the call with GroupMismatch.
  for (const auto& other : others) {
    auto accepted = group_accepted(store, other);
    if (!accepted) {
      if (accepted.error().is<E2eError::UnknownGroup>()) continue;  // its state is gone
      return std::unexpected(accepted.error());
    }
    if (*accepted) return fail(E2eError::GroupMismatch{});
    VY_TRY(auto journaled, scalar(store, "SELECT EXISTS(SELECT 1 FROM e2e_outbox_commit WHERE group_id = ?1)", blob(other)));
    // Unaccepted but with no commit in the journal: there is no pending start to explain this
    // group, so the binding is refused.
    if (journaled.value_or(0) == 0) return fail(E2eError::GroupMismatch{});
  }
  // Removes only the bindings. The replaced groups keep their MLS state, journal and roster rows;
  // discard_unaccepted_group is what clears those.
  if (auto r = run(store, "DELETE FROM e2e_chat WHERE chat = ?1 AND group_id <> ?2", chat_id, blob(group_id)); !r)
    return std::unexpected(r.error());
  // An upsert rather than INSERT OR REPLACE, because replacing the row would reset its other
  // columns, such as the accepted flag that group_accepted reads.
  if (auto r = run(store,
                   "INSERT INTO e2e_chat(group_id, chat) VALUES (?1, ?2) ON CONFLICT(group_id) DO UPDATE SET chat = "
                   "excluded.chat",
                   blob(group_id), chat_id);
      !r)
    return std::unexpected(r.error());
  return commit(tx);
}

// Takes the first row without an ORDER BY. That is unambiguous as long as bindings are made
// through bind_group_to_chat, which deletes the chat's other rows.
E2eResult<std::optional<Bytes>> group_for_chat(E2eStore& store, std::string_view chat_id) {
  auto st = store.conn.prepare("SELECT group_id FROM e2e_chat WHERE chat = ?1");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, chat_id); !b) return fail(b.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<Bytes>{};
  return std::optional<Bytes>{bytes_of(st->column_blob(0))};
}

E2eResult<std::optional<std::string>> chat_for_group(E2eStore& store, BytesView group_id) {
  auto st = store.conn.prepare("SELECT chat FROM e2e_chat WHERE group_id = ?1");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, blob(group_id)); !b) return fail(b.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>{st->column_text(0)};
}

E2eResult<void> discard_unaccepted_group(E2eStore& store, BytesView group_id) {
  VY_TRY(auto tx, begin(store));
  // Must come before the deletes, since it loads the group and reads tables that are cleared
  // below. A group with no stored state ends here with the load error, and its rows stay.
  auto accepted = group_accepted(store, group_id);
  if (!accepted) return std::unexpected(accepted.error());
  if (*accepted) return fail(E2eError::refused_by_policy("only a group the server never accepted can be discarded"));
  if (auto d = mls_storage::delete_group(store.conn, group_id); !d) return fail(E2eError::storage(d.error().text()));
  // Table names can't be bound as parameters, so they are joined in from this fixed list while the
  // group id is still bound. Early messages are keyed by chat, not group, and survive the discard.
  for (std::string_view table : {"e2e_outbox_commit", "e2e_outbox_message", "e2e_roster", "e2e_rejoin", "e2e_chat"}) {
    std::string sql = "DELETE FROM ";
    sql.append(table).append(" WHERE group_id = ?1");
    VY_TRY_VOID(run(store, sql, blob(group_id)));
  }
  return commit(tx);
}

// Returns the ciphertext to send for a message id. A repeat within one epoch gets the stored
// bytes, a repeat after an epoch change gets a fresh encryption of the stored text. For an id
// journaled at epoch 4, a call at epoch 4 encrypts nothing, and a call at epoch 5 updates the row
// to epoch 5.
E2eResult<Bytes> journal_outgoing_message(E2eStore& store, std::string_view client_msg_id, BytesView group_id,
                                          BytesView plaintext) {
  VY_TRY(auto tx, begin(store));
  // The signer itself isn't used here; a failed load ends the call before anything is encrypted.
  VY_TRY_VOID(identity::load_identity_signer(store));
  VY_TRY(auto row, outbox_message(store, client_msg_id));
  VY_TRY(auto rejoin, rejoin_pending(store, group_id));
  if (rejoin) return fail(E2eError::refused_by_policy("the server has not accepted this device in the group yet"));
  VY_TRY(auto group, identity::load_group(store, group_id));
  BytesView source = plaintext;
  if (row) {
    const auto& r = *row;
    if (!std::ranges::equal(r.group_id, group_id))
      return fail(E2eError::refused_by_policy("this client_msg_id belongs to another chat"));
    if (r.epoch == static_cast<std::int64_t>(group.epoch())) return r.ciphertext;  // the same bytes again
    // From here the journaled text counts and the plaintext argument is ignored. source is only a
    // view into row, so row has to outlive the encryption and the insert.
    source = r.plaintext;
  }
  auto ciphertext = group.protect(source);
  if (!ciphertext) return fail(mls_error(ciphertext.error()));
  // Encrypting advances the group's sending ratchet. The new state is saved in the same
  // transaction as the ciphertext; if it were lost, a later load could use the same message key
  // for a second text.
  if (auto s = mls_storage::store_group(store.conn, group); !s) return fail(storage_error(s.error()));
  // On a repeat only epoch and ciphertext change. created_at keeps its first value, so the message
  // holds its place in list_outbox_messages.
  if (auto r = run(store,
                   "INSERT INTO e2e_outbox_message(client_msg_id, group_id, epoch, plaintext, ciphertext, created_at)\n"
                   "                         VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
                   "                         ON CONFLICT(client_msg_id) DO UPDATE SET epoch = excluded.epoch, "
                   "ciphertext = excluded.ciphertext",
                   client_msg_id, blob(group_id), static_cast<std::int64_t>(group.epoch()), blob(source),
                   blob(*ciphertext), identity::unix_now_ms());
      !r)
    return std::unexpected(r.error());
  // The journal row of the group holds it from here on.
  VY_TRY_VOID(run(store, "DELETE FROM e2e_outbox_early WHERE client_msg_id = ?1", client_msg_id));
  // Commits before the ciphertext is handed out, so the caller never holds bytes that the journal
  // and the group state don't know of.
  VY_TRY_VOID(commit(tx));
  return std::move(*ciphertext);
}

// Takes the ids from read_inbox_rows. An id that is already gone deletes nothing and isn't an
// error.
E2eResult<void> delete_inbox_rows(E2eStore& store, const std::vector<std::int64_t>& ids) {
  VY_TRY(auto tx, begin(store));
  for (const auto id : ids) VY_TRY_VOID(run(store, "DELETE FROM e2e_inbox WHERE id = ?1", id));
  return commit(tx);
}

}  // namespace murmelo::e2e::groups
