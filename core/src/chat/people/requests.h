#pragma once
// Answering a message request: accepting keeps the chat and drops its request mark;
// declining forgets the chat on this computer. The service decides whether the chat
// holds a pending request; on any failure the chat state is left as it was.

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// POST v1/conversations/{id}/request/accept; clears `request` in the details and the
// summary and emits `conversation` when the chat is in the chat list.
Task<Result<void>> accept_request(ChatParts chat, const Uuid& conversation_id);
// POST v1/conversations/{id}/request/decline; then the chat is forgotten.
Task<Result<void>> decline_request(ChatParts chat, const Uuid& conversation_id);

}  // namespace murmelo::core
