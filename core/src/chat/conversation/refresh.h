#pragma once
// Reloading one conversation's details from the service: its cleared position applied,
// the details stored and shown. Used when a chat is opened, after changes to a chat
// and on realtime events.

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// GET v1/conversations/{id}; applies its cleared_seq, stores the details and emits
// `details`. "client.wrong_state" without a session; any error of the request as it
// came (a 401 that ends the session ends it first), with the chat state untouched.
// Never forgets the chat itself: callers decide what an error means (see
// `is_definitely_gone`).
Task<Result<void>> refresh_conversation(ChatParts chat, const Uuid& conversation_id);

// Whether an error answer says for certain that the chat is gone for this account:
// 404 or 403 with "conversation.not_found", or "conversation.not_member". Network,
// server and other refusals are not.
bool is_definitely_gone(const ClientError& error);

// refresh_conversation, and forget_conversation when the answer says the chat is gone;
// the error is returned either way.
Task<Result<void>> refresh_or_forget_conversation(ChatParts chat, const Uuid& conversation_id);

}  // namespace murmelo::core
