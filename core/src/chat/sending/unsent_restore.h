#pragma once
// The unsent file sends an earlier run stored and did not finish: shown as not sent
// from the session's start (or the first chat opened before it), and sent again from
// their files on a retry.

#include "chat/state/chat_parts.h"
#include "model/ids.h"

namespace murmelo::core {

// Once per signed-in chat state: every unsent send not pending already becomes a failed
// entry ("file.upload_incomplete") with its caption and files, and `pending` goes out
// for its chat; one whose client id the chat's window or the service's newest page of
// the chat shows from this account was taken before the last run ended, and its stored
// copy goes instead.
Task<void> restore_unsent_sends(ChatParts chat);

// A retry of such an entry: its files are checked where they were stored ("file.missing",
// "file.changed", ... on the entry when they are gone or changed: a picked file by its
// size, inode and modification time), then the send starts
// again from its first byte. False when the id is not a send of an earlier run.
Task<bool> retry_unsent_send(ChatParts chat, MessageId client_msg_id);

}  // namespace murmelo::core
