#pragma once
// What deletion asks of encryption and the local encrypted history: the held copy of
// a message, the encrypted deletion (on the encrypted road of sending) and the wipe of
// a chat's local history.
//
// Threading: each takes the chat-state lock itself; call with no lock held.

#include <cstdint>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "model/ids.h"

namespace murmelo::core {

// True when the held message was sent by another user.
Task<bool> load_local_encrypted_copy(ChatParts chat, const Uuid& message_id);

// The encrypted deletion of one own message of an encrypted chat: the e2e engine's
// control message, sent on the encrypted road.
Task<Result<void>> send_encrypted_delete(ChatParts chat, ChatId conversation_id, MessageId message_id);

// Wipes the chat's local encrypted history through `cleared_seq` and marks it cleared.
Task<void> clear_local_history(ChatParts chat, const Uuid& conversation_id, std::int64_t cleared_seq);

}  // namespace murmelo::core
