#pragma once
// What membership changes need of the e2e engine: its follow-ups, through the parts'
// encryption port. Without an engine a follow-up is only noted.

#include "api/client_error.h"
#include "chat/conversation/refresh.h"
#include "chat/forget/forget.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// Starts the chat's encryption task (bring the group's devices in line with the
// members); returns at once.
void spawn_chat_e2e_task(ChatParts chat, const Uuid& conversation_id, EncryptionPort::ChatTaskCause cause);

// Best-effort start of encryption for a new group. Never fails.
Task<void> encrypt_new_group(ChatParts chat, const Uuid& conversation_id);

}  // namespace murmelo::core
