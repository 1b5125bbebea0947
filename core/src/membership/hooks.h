#pragma once
// What membership changes need of features that are built elsewhere: the reload of
// one chat's details, the forgetting of a chat the user left, and the encryption
// follow-ups. Each is the least that lets these commands work until its owner lands.

#include <cstdint>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// GET v1/conversations/{id}: stored in the details map, `details` emitted; on failure
// the error is returned and nothing changes.
Task<Result<void>> refresh_conversation(ChatParts chat, const Uuid& conversation_id);

// Takes the chat out of the state (summary, details, history window) and emits
// `conversation_removed`. Never fails.
Task<void> forget_conversation(ChatParts chat, const Uuid& conversation_id);

// Starts the chat's encryption task (bring the group's devices in line with the
// members); returns at once. `flag` 1 after a member was removed.
void spawn_chat_e2e_task(ChatParts chat, const Uuid& conversation_id, std::uint8_t flag);

// Best-effort start of encryption for a new group. Never fails.
Task<void> encrypt_new_group(ChatParts chat, const Uuid& conversation_id);

}  // namespace murmelo::core
