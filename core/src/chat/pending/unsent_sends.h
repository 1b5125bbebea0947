#pragma once
// Unsent file sends, stored in the account's state.db from the moment they are made
// until the service accepted them or the user gave them up, so that a send cut off by
// the program's end (a quit, a kill) is not lost: the next run shows it as not sent,
// with its caption, and a retry sends its files again. Uploads are not resumed.
//
// A picked file is stored by its path with what tells it apart; bytes that were only in
// memory (a voice note, a pasted picture) are stored in a file of their own in the
// account's folder (kUnsentBytesPrefix and an id), sealed under a key only their row in
// the encrypted database holds.
//
// Threading: tasks on the runtime; the database work runs on the blocking pool. The
// unsent lock orders writes and removals; the chat-state lock is never held across
// the database work.

#include <filesystem>
#include <vector>

#include "chat/state/chat_parts.h"

namespace murmelo::core {

// Stores the send, replacing one stored under its client id. False when there is no
// local database or it failed (logged): the send then goes on, in memory only.
Task<bool> store_unsent_send(ChatParts chat, const UnsentFileSend& send);

// Removes the stored sends whose entries left the pending list (sent, discarded, their
// chat forgotten). Cheap when there are none. An entry dropped by its id leaves through
// leave_pending (chat/pending/pending.h), which calls this.
Task<void> settle_unsent_sends(ChatParts chat);

// The stored sends of the signed-in account in the order they were made; a row that
// does not read is left out (and left on disk). None without a local database or when
// it cannot be read.
Task<std::optional<std::vector<UnsentFileSend>>> read_unsent_sends(SessionCore& session);

// The stored sends the rows of `db` hold, their sealed bytes read from `folder` (the
// account's); a row that does not read is left out. Blocks.
LocalDbResult<std::vector<UnsentFileSend>> read_unsent_send_rows(sqlite::Database& db, const std::filesystem::path& folder);

}  // namespace murmelo::core
