#pragma once
// The local encrypted history: one e2e_message row in the account's state.db for
// every message of an encrypted chat this computer decrypted or sent, and tombstones
// for ids removed before they were stored. Rows are never deleted; removal wipes the
// body and the search key and sets deleted or hidden.
//
// Threading: every operation reaches state.db through the LocalStore's blocking lock
// on the calling thread, held for its statements only. The key block is copied out
// first and released, so the store lock is always the innermost.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "local_db/local_store.h"
#include "model/message.h"
#include "session/session_state.h"

namespace murmelo::core {

// The column list every history read names, in this order.
inline constexpr std::string_view kLocalRowColumns =
    "id, conversation_id, seq, sender, created_at_ms, body, deleted, changed_seq";

struct LocalMessageRow {
  Uuid id;
  Uuid conversation_id;
  std::int64_t seq = 0;
  std::string sender;  // "chat:<user>:<device>"; '' in a tombstone
  std::int64_t created_at_ms = 0;
  std::optional<std::vector<std::uint8_t>> body;
  bool deleted = false;
  std::int64_t changed_seq = 0;
  friend bool operator==(const LocalMessageRow&, const LocalMessageRow&) = default;
};

struct NewLocalMessage {
  Uuid id;
  Uuid conversation_id;
  std::int64_t seq = 0;
  std::string sender;
  std::int64_t created_at_ms = 0;
  std::string body;  // the Content JSON
  std::string search_key;
  std::int64_t changed_seq = 0;
};

// Which account's state.db: its user id and local key, copied out of the key block.
struct HistoryAccount {
  std::filesystem::path data_folder;
  LocalStore* store = nullptr;
  SessionAccount account;
};

// The signed-in account's history, or none when there is no store or no key.
std::optional<HistoryAccount> history_account(SessionCore& session);

// Runs `work` on the open state.db of the account under the store's lock.
LocalDbResult<void> with_local_db(const HistoryAccount& account, const std::function<LocalDbResult<void>(sqlite::Database&)>& work);

// Reads the current row of a statement selecting kLocalRowColumns from column `first`.
LocalDbResult<LocalMessageRow> read_local_row(const sqlite::Statement& statement, int first = 0);
// Steps the statement to its end, handing each row read as above to `take`.
LocalDbResult<void> read_local_rows(sqlite::Statement& statement, const std::function<void(LocalMessageRow&&)>& take);

LocalDbResult<std::optional<LocalMessageRow>> local_message_by_id(const HistoryAccount& account, const Uuid& id);
LocalDbResult<std::vector<LocalMessageRow>> load_local_history(const HistoryAccount& account,
                                                               const Uuid& conversation_id,
                                                               std::int64_t before_seq, std::int64_t limit);
LocalDbResult<bool> insert_local_message(const HistoryAccount& account, const NewLocalMessage& message);
// Applies a change whose changed_seq is newer than the stored one to a live row; a
// search key of none keeps the stored one.
LocalDbResult<bool> update_local_body(const HistoryAccount& account, const Uuid& id, std::int64_t changed_seq,
                                      std::string_view body, const std::optional<std::string>& search_key);
// Delete for everyone: the row stays in the history as deleted.
LocalDbResult<bool> wipe_local_body(const HistoryAccount& account, const Uuid& id);
LocalDbResult<std::int64_t> count_local_messages(const HistoryAccount& account);
// The chats the local history holds a shown message of.
LocalDbResult<std::vector<Uuid>> local_history_chats(const HistoryAccount& account);

// Whether this computer holds a visible decrypted message of the chat.
bool holds_visible_history(const HistoryAccount& account, const Uuid& conversation_id);

// The user part of a device identity "chat:<user>:<device>".
std::optional<Uuid> sender_user_uuid(std::string_view sender);
// The placeholder of kind encrypted a stored row stands for; none for a bad sender.
std::optional<Message> message_from_local_row(const LocalMessageRow& row);

}  // namespace murmelo::core
