#pragma once
// Messages removed for this user (hidden), a cleared chat and a deleted chat leave
// the local history: rows are wiped and hidden (tombstones for ids never stored),
// their text leaves the full-text index, and their decrypted files are deleted. The
// cached downloads of their attachments are the chat state's to remove.
//
// Threading: one transaction under the store's lock on the calling thread.

#include <cstdint>
#include <variant>
#include <vector>

#include "history_store/rows.h"

namespace murmelo::core {

struct LocalClearScope {
  // The messages removed for this user, or every message at or below a seq.
  std::variant<std::vector<Uuid>, std::int64_t> what;
};

// Failures are logged; the history stays as it was.
void clear_local_history(const HistoryAccount& account, const Uuid& conversation_id, const LocalClearScope& scope);
void clear_local_history(SessionCore& session, const Uuid& conversation_id, const LocalClearScope& scope);

LocalDbResult<std::int64_t> wipe_cleared_messages(sqlite::Database& db, const Uuid& conversation_id, std::int64_t seq);

}  // namespace murmelo::core
