#pragma once
// The account's local encrypted history as the history move reaches it: the history's
// own account (its count and export pages come from history/), the open state.db for
// the import, and the import of one page in one transaction.

#include <cstdint>
#include <optional>
#include <vector>

#include "session/session_state.h"
#include "e2e_engine/link/engine_state.h"
#include "history_store/rows.h"

namespace murmelo::core {

// Runs fn on the open state.db of `user` (opened with the session's local key when
// needed); "e2e.local" when it cannot be opened, "client.wrong_state" without a
// signed-in session of that account.
Task<Result<void>> with_history_db(CoreClient& client, const Uuid& user,
                                   const std::function<Result<void>(sqlite::Database&)>& fn);

// The local history of `user` when that account is the signed-in one; else
// "client.wrong_state".
Result<HistoryAccount> history_of(CoreClient& client, const Uuid& user);

// The rows of a page, checked before anything is written: at most 5000 (the bodies
// were checked as canonical base64 when the page was read). None: "e2e.link_broken".
struct ImportRow {
  std::string id;
  std::string conversation_id;
  std::int64_t seq = 0;
  std::string sender;
  std::int64_t created_at_ms = 0;
  std::optional<std::vector<std::uint8_t>> body;
  std::string search_key;
  std::int64_t changed_seq = 0;
  bool deleted = false;
};
std::optional<std::vector<ImportRow>> import_rows(const MovedPage& page);

// Inserts the rows in one deferred transaction; cleared and already stored rows are
// skipped.
sqlite::Result<void> insert_import_rows(sqlite::Database& db, const std::vector<ImportRow>& rows);

}  // namespace murmelo::core
