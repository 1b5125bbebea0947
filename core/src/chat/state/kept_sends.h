#pragma once
// File sends kept in the account's state.db from the moment they are made until the
// service accepted them or the user gave them up, so that a send cut off by the
// program's end (a quit, a kill) is not lost: the next run shows it as not sent, with
// its caption, and a retry sends its files again. Uploads are not resumed.
//
// A picked file is kept by its path with what tells it apart; bytes that were only in
// memory (a voice note, a pasted picture) are kept in a file of their own in the
// account's folder (kKeptBytesPrefix and an id), sealed under a key only their row in
// the encrypted database holds.
//
// Threading: tasks on the runtime; the database work runs on the blocking pool. The
// kept-sends lock orders writes and removals; the chat-state lock is never held across
// the database work.

#include <filesystem>
#include <vector>

#include "chat/state/chat_parts.h"

namespace murmelo::core {

// Keeps the send, replacing one kept under its client id. False when there is no local
// database or it failed (logged): the send then goes on, kept in memory only.
Task<bool> keep_file_send(ChatParts chat, const KeptFileSend& send);

// Removes the kept sends whose entries left the pending list (sent, discarded, their
// chat forgotten). Cheap when there are none.
Task<void> settle_kept_sends(ChatParts chat);

// The kept sends of the signed-in account in the order they were made; a row that does
// not read is left out (and left on disk). None without a local database or when it
// cannot be read.
Task<std::optional<std::vector<KeptFileSend>>> read_kept_file_sends(SessionCore& session);

// The kept sends the rows of `db` hold, kept bytes read from `folder` (the account's);
// a row that does not read is left out. Blocks.
LocalDbResult<std::vector<KeptFileSend>> read_kept_send_rows(sqlite::Database& db, const std::filesystem::path& folder);

}  // namespace murmelo::core
