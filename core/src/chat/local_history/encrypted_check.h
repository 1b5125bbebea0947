#pragma once
// Whether a chat is encrypted, for the roads that send into it: the chat state says
// so, or this computer holds a visible decrypted message of it. A local history that
// cannot be read is "e2e.local": a message is refused rather than sent in clear on a
// guess.

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// Takes the chat-state lock for the first test, never together with the store lock.
Task<Result<bool>> chat_encryption_for_send(ChatParts chat, const Uuid& conversation_id);

}  // namespace murmelo::core
