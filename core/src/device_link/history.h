#pragma once
// The account's local encrypted history as the history move reads and writes it: the
// row count, batches of the export and the import of one page in one transaction.

#include <cstdint>
#include <optional>
#include <vector>

#include "client/core_client.h"
#include "device_link/hooks.h"

namespace murmelo::core {

// Runs fn on the open state.db of `user` (opened with the session's local key when
// needed); "e2e.local" when it cannot be opened, "client.wrong_state" without a
// signed-in session of that account.
Task<Result<void>> with_history_db(CoreClient& client, const Uuid& user,
                                   const std::function<Result<void>(sqlite::Database&)>& fn);

// Up to `limit` visible rows below `cursor` (none: from the newest), newest first.
sqlite::Result<std::vector<HistoryRow>> read_history_batch(sqlite::Database& db, std::optional<std::int64_t> cursor,
                                                           std::int64_t limit);

// The rows of a page, checked before anything is written: at most 5000, every body of
// a row not deleted in canonical base64. None: "e2e.link_broken".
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
