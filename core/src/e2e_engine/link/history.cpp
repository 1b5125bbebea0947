/*
 * Brings moved history into the local database of the signed-in account. A page is first turned
 * into plain rows by import_rows, then with_history_db opens the database with a key taken from
 * the session and passes its connection to a callback, where insert_import_rows writes the rows in
 * one transaction. Importing the same page twice is harmless, since a stored id is left as it is.
 */
#include "e2e_engine/link/history.h"

#include "history_store/errors.h"
#include "local_db/local_store.h"
#include "session/session_state.h"

namespace murmelo::core {
namespace {

// A page of 5000 items passes; one of 5001 is refused whole, before a single row is copied.
constexpr std::size_t kMaxPageItems = 5000;

// The row comes from a SELECT so that a WHERE can drop it. If a chat was cleared up to seq 40,
// rows 1 to 40 are skipped and 41 goes in; without this the move would bring cleared messages
// back.
constexpr std::string_view kImport =
    "INSERT INTO e2e_message "
    "(id, conversation_id, seq, sender, created_at_ms, body, search_key, changed_seq, deleted) "
    "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9 "
    "WHERE NOT EXISTS (SELECT 1 FROM e2e_cleared WHERE conversation_id = ?2 AND seq >= ?3) "
    "ON CONFLICT (id) DO NOTHING";

}  // namespace

Task<Result<void>> with_history_db(CoreClient& client, const Uuid& user,
                                   const std::function<Result<void>(sqlite::Database&)>& fn) {
  SessionCore& core = client.session;
  if (!core.local_store) co_return std::unexpected(ClientError::wrong_state());
  // Cloned under the session lock so that the lock is free again before the database opens. It
  // stays empty when nobody, or another account, is signed in.
  std::optional<KeyBytes> key;
  {
    auto guard = co_await lock_session(core);
    if (guard->account && guard->account->user == user) key = guard->account->key.clone();
  }
  if (!key) co_return std::unexpected(ClientError::wrong_state());
  auto db = core.local_store->store->lock_local_db(core.local_store->files_dir, user.bytes(),
                                                    std::as_bytes(std::span(key->bytes())));
  if (!db) co_return std::unexpected(e2e_local_error(db.error()));
  // The callback runs while db is still held, and it is synchronous, so nothing suspends in
  // between.
  co_return fn(db->connection());
}

Result<HistoryAccount> history_of(CoreClient& client, const Uuid& user) {
  auto account = history_account(client.session);
  if (!account || account->account.user != user) return std::unexpected(ClientError::wrong_state());
  return std::move(*account);
}

std::optional<std::vector<ImportRow>> import_rows(const MovedPage& page) {
  if (page.items.size() > kMaxPageItems) return std::nullopt;
  std::vector<ImportRow> rows;
  rows.reserve(page.items.size());
  for (const auto& item : page.items) {
    // A deleted row moves as a tombstone: no body, no search key.
    rows.push_back(ImportRow{item.id.to_string(), item.conversation_id.to_string(), item.seq, item.sender,
                             item.created_at_ms, item.deleted ? std::nullopt : item.body,
                             item.deleted ? std::string() : item.search_key, item.changed_seq, item.deleted});
  }
  return rows;
}

sqlite::Result<void> insert_import_rows(sqlite::Database& db, const std::vector<ImportRow>& rows) {
  // Commit is reached only after every row ran, so a failing row never commits part of a page.
  auto tx = sqlite::Transaction::begin(db, sqlite::Transaction::Kind::deferred);
  if (!tx) return std::unexpected(tx.error());
  auto st = db.prepare(kImport);
  if (!st) return std::unexpected(st.error());
  for (const auto& r : rows) {
    // One prepared statement serves all rows; SQLite refuses new bindings on a statement that has
    // run until it is reset.
    if (auto reset = st->reset(); !reset) return std::unexpected(reset.error());
    std::optional<std::span<const std::byte>> body;
    if (r.body) body = std::as_bytes(std::span(*r.body));
    auto bound = st->bind_all(std::string_view(r.id), std::string_view(r.conversation_id), r.seq,
                              std::string_view(r.sender), r.created_at_ms, body, std::string_view(r.search_key),
                              r.changed_seq, std::int64_t{r.deleted ? 1 : 0});
    if (!bound) return std::unexpected(bound.error());
    if (auto ran = st->run(); !ran) return std::unexpected(ran.error());
  }
  return tx->commit();
}

}  // namespace murmelo::core
