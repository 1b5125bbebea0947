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
  // Every message of a chat this account left or was taken out of: those held are
  // wiped, and those that come later are kept out up to the newest seq held, not for
  // ever, since the account may be let back in and must read on from there.
  struct Left {};
  // The messages removed for this user, every message at or below a seq, or a chat left.
  std::variant<std::vector<Uuid>, std::int64_t, Left> what;
};

// Failures are logged; the history stays as it was.
void clear_local_history(const HistoryAccount& account, const Uuid& conversation_id, const LocalClearScope& scope);
void clear_local_history(SessionCore& session, const Uuid& conversation_id, const LocalClearScope& scope);

LocalDbResult<std::int64_t> wipe_cleared_messages(sqlite::Database& db, const Uuid& conversation_id, std::int64_t seq);

}  // namespace murmelo::core
