#pragma once
// What people and safety needs of the chat state that its own owner provides: the
// local forgetting of one conversation. Rewired to the chat state's operation when
// that exists.

#include "chat/state/chat_parts.h"

namespace murmelo::core::people_hooks {

// Takes the conversation's summary, details and history window out of the chat state
// and emits `conversation_removed`. Never fails.
Task<void> forget_conversation(ChatParts chat, const Uuid& conversation_id);

}  // namespace murmelo::core::people_hooks
