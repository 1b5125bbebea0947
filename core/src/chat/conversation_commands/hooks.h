#pragma once
// What the conversation commands call of features that are built elsewhere: each
// declaration here has the least implementation (hooks.cpp) that lets the commands
// run and be tested, and is rewired to the real operation when that lands.
//
// Threading: each takes the chat-state lock itself; call with no lock held.

#include <cstdint>
#include <optional>
#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "model/conversation.h"

namespace murmelo::core {

// Stores a conversation a command got back in the details, emits `details`, then
// reloads the chat list; answers its id, or the reload's error (the stored details
// stay).
Task<Result<Uuid>> apply_conversation(ChatParts chat, Conversation conversation);

// GET v1/conversations/{id}: stores the details and emits `details`.
Task<Result<void>> refresh_conversation(ChatParts chat, const Uuid& conversation_id);

// Drops the chat's summary, details and window and emits `conversation_removed`.
Task<void> forget_conversation(ChatParts chat, const Uuid& conversation_id);

// The chat's history is cleared through `cleared_seq` (only grows): its window drops
// those messages, the summary follows, `history_cleared` is emitted, and a direct or
// saved chat with nothing left is forgotten.
Task<void> apply_history_cleared(ChatParts chat, const Uuid& conversation_id, std::int64_t cleared_seq);

// The messages the service hid for this user leave the chat's window, its kept pins
// and the open thread when that thread is of this chat; `messages_hidden` follows and
// `conversation` when the last message changed.
Task<void> apply_hidden_messages(ChatParts chat, const Uuid& conversation_id, std::vector<Uuid> ids);

// Whether the chat counts as end-to-end encrypted: its summary or details say so (the
// local encrypted history's part comes with the e2e engine).
Task<bool> chat_is_encrypted(ChatParts chat, const Uuid& conversation_id);

// Whether the chat is a direct chat that has no encryption yet.
Task<bool> check_chat_encryption(ChatParts chat, const Uuid& conversation_id);

// The encrypted chat of a held message, or none.
Task<std::optional<Uuid>> find_loaded_message(ChatParts chat, const Uuid& message_id);

// True when the held message was sent by another user.
Task<bool> load_local_encrypted_copy(ChatParts chat, const Uuid& message_id);

// The encrypted deletion of one own message of an encrypted chat (the e2e engine's
// control message). Until the engine lands it refuses with "e2e.not_allowed".
Task<Result<void>> send_encrypted_delete(ChatParts chat, const Uuid& conversation_id, const Uuid& message_id);

// Wipes the chat's local encrypted history through `cleared_seq` and marks it cleared
// (the local encrypted history's operation; nothing to wipe until it is open).
Task<void> clear_local_history(ChatParts chat, const Uuid& conversation_id, std::int64_t cleared_seq);

}  // namespace murmelo::core
