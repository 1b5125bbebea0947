/*
 * Reads and writes the rows of the local encrypted history. Every query runs through
 * with_local_db, which holds the store's guard while the work runs, and rows are decoded in one
 * place, read_local_row, which depends on the column order of kLocalRowColumns. Writes answer
 * whether a row really changed, so a repeated, outdated or refused write is false rather than an
 * error. A deleted message keeps its row without a body, and that row blocks later inserts and
 * updates for the same id.
 */
#include "history_store/rows.h"

#include <limits>
#include <type_traits>

#include "json/unix_time.h"
#include "local_db/statements.h"
#include "result/try.h"
#include "trust/identity.h"

namespace murmelo::core {

namespace {

template <class... Args>
LocalDbResult<bool> run_changed_one(sqlite::Database& db, std::string_view sql, const Args&... args) {
  // changes() reports on the latest statement of this connection, so it must be read straight
  // after the run, before any other write.
  VY_TRY_VOID(local_run(db, sql, args...));
  return db.changes() == 1;
}

LocalDbResult<Uuid> uuid_column(const sqlite::Statement& st, int index) {
  // The type is checked first because SQLite would convert a number to text on reading. Code 20 is
  // its type mismatch.
  if (st.column_type(index) != sqlite::ColumnType::text)
    return std::unexpected(LocalDbError{LocalDbError::Sqlite{20, "column is not text"}});
  auto id = Uuid::parse(st.column_text(index));
  if (!id) return std::unexpected(LocalDbError{LocalDbError::Sqlite{20, "column is not a UUID"}});
  return *id;
}

}  // namespace

std::optional<HistoryAccount> history_account(SessionCore& session) {
  if (!session.local_store || !session.local_store->store) return std::nullopt;
  auto account = session.account_keys.copy();
  if (!account) return std::nullopt;
  // The account keys are a copy, but the store is a plain pointer from get(): the result must not
  // be used after the session's store is gone.
  return HistoryAccount{session.local_store->files_dir, session.local_store->store.get(), std::move(*account)};
}

LocalDbResult<void> with_local_db(const HistoryAccount& account,
                                  const std::function<LocalDbResult<void>(sqlite::Database&)>& work) {
  const auto& key = account.account.key.bytes();
  VY_TRY_CONTEXT("while opening the local history",
                 auto guard, account.store->lock_local_db(account.data_folder, account.account.user.bytes(),
                                                          std::as_bytes(std::span<const std::uint8_t, 32>(key))));
  // The guard lives until work returns, so the connection and statements made from it must not be
  // kept beyond the callback.
  return work(guard.connection());
}

// Reads eight columns starting at `first`; a caller may select more after them, as the export page
// does. An id that is not a UUID fails the whole row.
LocalDbResult<LocalMessageRow> read_local_row(const sqlite::Statement& st, int first) {
  LocalMessageRow row;
  VY_TRY(row.id, uuid_column(st, first));
  VY_TRY(row.conversation_id, uuid_column(st, first + 1));
  row.seq = st.column_int64(first + 2);
  row.sender = st.column_text(first + 3);
  row.created_at_ms = st.column_int64(first + 4);
  // NULL means no body, as after a wipe, and stays distinct from a blob of zero length, which
  // gives an empty vector.
  if (st.column_type(first + 5) != sqlite::ColumnType::null) {
    auto blob = st.column_blob(first + 5);
    const auto* p = reinterpret_cast<const std::uint8_t*>(blob.data());
    row.body.emplace(p, p + blob.size());
  }
  row.deleted = st.column_int64(first + 6) != 0;
  row.changed_seq = st.column_int64(first + 7);
  return row;
}

LocalDbResult<void> read_local_rows(sqlite::Statement& st, const std::function<void(LocalMessageRow&&)>& take) {
  return local_each_row(st, [&](sqlite::Statement& s) -> LocalDbResult<void> {
    VY_TRY(auto row, read_local_row(s));
    take(std::move(row));
    return {};
  });
}

// Unlike the chat listing, this does not filter on hidden or deleted, so callers must check the
// row's flags. An unknown id is an empty answer, not an error.
LocalDbResult<std::optional<LocalMessageRow>> local_message_by_id(const HistoryAccount& account, const Uuid& id) {
  std::optional<LocalMessageRow> found;
  auto done = with_local_db(account, [&](sqlite::Database& db) -> LocalDbResult<void> {
    VY_TRY(auto st, local_prepare(db, "SELECT " + std::string(kLocalRowColumns) + " FROM e2e_message WHERE id = ?1"));
    VY_TRY_VOID(local_result(st.bind(1, id.to_string())));
    VY_TRY(const bool row, local_result(st.step()));
    if (!row) return {};
    VY_TRY(found, read_local_row(st));
    return {};
  });
  VY_TRY_VOID_CONTEXT("while reading a message of the local history", std::move(done));
  return found;
}

LocalDbResult<std::vector<LocalMessageRow>> load_local_history(const HistoryAccount& account,
                                                               const Uuid& conversation_id,
                                                               std::int64_t before_seq, std::int64_t limit) {
  std::vector<LocalMessageRow> rows;
  auto done = with_local_db(account, [&](sqlite::Database& db) -> LocalDbResult<void> {
    // Descending order makes the limit pick the rows nearest below before_seq; the reverse at the
    // end puts them oldest first. With seqs 1 to 10, before_seq 9 and limit 3, it reads 8, 7, 6
    // and returns 6, 7, 8.
    VY_TRY(auto st, local_prepare(db, "SELECT " + std::string(kLocalRowColumns) +
                                    " FROM e2e_message\n              WHERE conversation_id = ?1 AND seq < ?2 AND hidden = 0\n"
                                    "              ORDER BY seq DESC LIMIT ?3"));
    VY_TRY_VOID(local_result(st.bind_all(conversation_id.to_string(), before_seq, limit)));
    return read_local_rows(st, [&](LocalMessageRow&& row) { rows.push_back(std::move(row)); });
  });
  VY_TRY_VOID_CONTEXT("while loading a chat's local history", std::move(done));
  std::reverse(rows.begin(), rows.end());
  return rows;
}

LocalDbResult<bool> insert_local_message(const HistoryAccount& account, const NewLocalMessage& m) {
  LocalDbResult<bool> out = false;
  auto done = with_local_db(account, [&](sqlite::Database& db) -> LocalDbResult<void> {
    // The clear mark is tested in the same statement as the insert. With a chat cleared through
    // seq 40, a message at 40 is refused and one at 41 is stored. An id already present, even a
    // wiped one, is left untouched; both refusals answer false.
    out = run_changed_one(db,
                          "INSERT INTO e2e_message\n                (id, conversation_id, seq, sender, created_at_ms, body, "
                          "search_key, changed_seq)\n             SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8\n              WHERE NOT "
                          "EXISTS (SELECT 1 FROM e2e_cleared WHERE conversation_id = ?2 AND seq >= ?3)\n             ON "
                          "CONFLICT (id) DO NOTHING",
                          m.id.to_string(), m.conversation_id.to_string(), m.seq, std::string_view(m.sender),
                          m.created_at_ms, local_blob(m.body), std::string_view(m.search_key), m.changed_seq);
    // A failed statement travels back in `out`; `done` carries the failure to open or lock the
    // database. The other two writes work the same way.
    return {};
  });
  VY_TRY_VOID_CONTEXT("while storing a message in the local history", std::move(done));
  return out;
}

LocalDbResult<bool> update_local_body(const HistoryAccount& account, const Uuid& id, std::int64_t changed_seq,
                                      std::string_view body, const std::optional<std::string>& search_key) {
  LocalDbResult<bool> out = false;
  auto done = with_local_db(account, [&](sqlite::Database& db) -> LocalDbResult<void> {
    // Only a newer change applies: with 12 stored, 12 or 11 answers false and 13 is written. That
    // makes repeats harmless and keeps late changes from undoing newer ones. Without a new search
    // key, coalesce keeps the stored one, and deleted = 0 stops an edit from refilling a wiped
    // message.
    out = run_changed_one(db,
                          "UPDATE e2e_message\n                SET body = ?3, search_key = coalesce(?4, search_key), "
                          "changed_seq = ?2\n              WHERE id = ?1 AND deleted = 0 AND changed_seq < ?2",
                          id.to_string(), changed_seq, local_blob(body), search_key);
    return {};
  });
  VY_TRY_VOID_CONTEXT("while changing a message of the local history", std::move(done));
  return out;
}

LocalDbResult<bool> wipe_local_body(const HistoryAccount& account, const Uuid& id) {
  LocalDbResult<bool> out = false;
  auto done = with_local_db(account, [&](sqlite::Database& db) -> LocalDbResult<void> {
    // The row itself stays, so insert_local_message meets the id and cannot bring the text back. A
    // second wipe answers false.
    out = run_changed_one(db,
                          "UPDATE e2e_message SET body = NULL, search_key = '', deleted = 1\n              WHERE id = ?1 AND "
                          "deleted = 0",
                          id.to_string());
    return {};
  });
  VY_TRY_VOID_CONTEXT("while wiping a message of the local history", std::move(done));
  return out;
}

LocalDbResult<std::vector<Uuid>> local_history_chats(const HistoryAccount& account) {
  std::vector<Uuid> chats;
  auto done = with_local_db(account, [&](sqlite::Database& db) -> LocalDbResult<void> {
    VY_TRY(auto st, local_prepare(db, "SELECT DISTINCT conversation_id FROM e2e_message WHERE hidden = 0"));
    return local_each_row(st, [&](sqlite::Statement& s) {
      // An id that does not parse is skipped here, where read_local_row would fail.
      if (auto id = Uuid::parse(s.column_text(0))) chats.push_back(*id);
    });
  });
  VY_TRY_VOID_CONTEXT("while listing the local history's chats", std::move(done));
  return chats;
}

LocalDbResult<std::int64_t> count_local_messages(const HistoryAccount& account) {
  std::int64_t n = 0;
  auto done = with_local_db(account, [&](sqlite::Database& db) -> LocalDbResult<void> {
    // Counts every row, hidden and deleted ones included. The query yields one row even for an
    // empty table, so the step's answer needs no check.
    VY_TRY(auto st, local_prepare(db, "SELECT count(*) FROM e2e_message"));
    VY_TRY_VOID(local_result(st.step()));
    n = st.column_int64(0);
    return {};
  });
  VY_TRY_VOID_CONTEXT("while counting the local history's messages", std::move(done));
  return n;
}

// One row is enough to know. A failed read also answers false, so false does not prove the chat is
// empty; a deleted row that is not hidden counts as visible.
bool holds_visible_history(const HistoryAccount& account, const Uuid& conversation_id) {
  auto rows = load_local_history(account, conversation_id, std::numeric_limits<std::int64_t>::max(), 1);
  return rows && !rows->empty();
}

std::optional<Uuid> sender_user_uuid(std::string_view sender) {
  auto ids = e2e::trust::parse_identity(sender);
  if (!ids) return std::nullopt;
  return Uuid::parse(ids->user_id);
}

// Gives the envelope alone, in the encrypted form. Body and deleted flag are not carried over;
// check_local_consistency, given the same row, accepts it because id, chat and sender agree, and
// fills in the rest.
std::optional<Message> message_from_local_row(const LocalMessageRow& row) {
  auto sender = sender_user_uuid(row.sender);
  if (!sender) return std::nullopt;
  Message m;
  m.id = row.id;
  m.conversation_id = row.conversation_id;
  m.seq = row.seq;
  m.sender_id = *sender;
  m.created_at = json::rfc3339_from_unix_ms(row.created_at_ms);
  m.kind = MessageKind::encrypted;
  m.rev = 0;
  m.client_msg_id = Uuid{};
  return m;
}

}  // namespace murmelo::core
