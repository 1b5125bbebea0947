#pragma once
// Whether a draft may leave in clear: what drafts ask of encryption.
//
// Threading: takes the chat-state lock itself; call with no lock held.

#include "chat/state/chat_parts.h"

namespace murmelo::core {

// Whether the chat counts as end-to-end encrypted: its summary or details say so, or
// this computer holds a visible decrypted message of it, or its local history cannot
// be read to tell.
Task<bool> chat_is_encrypted(ChatParts chat, const Uuid& conversation_id);

}  // namespace murmelo::core
