#pragma once
// What the conversation commands ask of encryption and the local encrypted history:
// whether a chat counts as encrypted, the held copy of a message, the encrypted
// deletion (on the encrypted road of sending) and the wipe of a chat's local history.
// The chat state's own operations come from their features (refresh, forget, cleared
// history, membership's apply).
//
// Threading: each takes the chat-state lock itself; call with no lock held.

#include <cstdint>
#include <optional>
#include <vector>

#include "api/client_error.h"
#include "chat/cleared/cleared.h"
#include "chat/conversation/refresh.h"
#include "chat/forget/forget.h"
#include "chat/state/chat_parts.h"
#include "chat/view/hooks.h"
#include "chat/members/apply.h"
#include "model/conversation.h"
#include "chat/sending/encrypted_road.h"

namespace murmelo::core {

// Whether the chat counts as end-to-end encrypted: its summary or details say so, or
// this computer holds a visible decrypted message of it.
Task<bool> chat_is_encrypted(ChatParts chat, const Uuid& conversation_id);

// True when the held message was sent by another user.
Task<bool> load_local_encrypted_copy(ChatParts chat, const Uuid& message_id);

// The encrypted deletion of one own message of an encrypted chat: the e2e engine's
// control message, sent on the encrypted road.
Task<Result<void>> send_encrypted_delete(ChatParts chat, const Uuid& conversation_id, const Uuid& message_id);

// Wipes the chat's local encrypted history through `cleared_seq` and marks it cleared.
Task<void> clear_local_history(ChatParts chat, const Uuid& conversation_id, std::int64_t cleared_seq);

}  // namespace murmelo::core
