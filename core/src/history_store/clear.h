#pragma once
// Messages removed for this user (hidden), a cleared chat and a deleted chat leave
// the local history: rows are wiped and hidden (tombstones for ids never stored),
// their text leaves the full-text index, and their decrypted files are deleted. The
// cached downloads of their attachments are the chat state's to remove.
//
// Threading: one transaction under the store's lock on the calling thread.

#include <cstdint>
#include <span>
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

// A chat the chat list holds, with the point the service says it was cleared through.
struct HeldChat {
  Uuid id;
  std::int64_t cleared_seq = 0;
};

// The one repair of a file flagged when opened (see local_db.cpp): an earlier build
// marked chats cleared for ever that were only left or missed, and dropped all they read
// after. A chat the list holds was never deleted (a deleted one is forgotten and never
// listed again), so a for-ever mark of one comes down to the highest seq it stored or
// the service's clear point, whichever is higher: what the user cleared stays out, what
// comes from now on is stored. What was dropped meanwhile is not brought back. Other
// marks and rows stay. The flag goes with the first whole list (`whole_list`), in the
// same transaction; a failure changes nothing and leaves the flag. Returns the marks
// lowered; nothing without the flag.
LocalDbResult<std::int64_t> repair_cleared_for_ever(const HistoryAccount& account, std::span<const HeldChat> held,
                                                    bool whole_list);
// The same, logged; nothing without a signed-in account's store.
void repair_cleared_for_ever(SessionCore& session, std::span<const HeldChat> held, bool whole_list);

LocalDbResult<std::int64_t> wipe_cleared_messages(sqlite::Database& db, const Uuid& conversation_id, std::int64_t seq);

}  // namespace murmelo::core
