#pragma once
// What the space commands need of the chat state that other modules own: the
// chat-list reload and the application of a conversation the service returned.
// They stand here, with the least behaviour the commands need, until their owners'
// functions take their place.

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "model/conversation.h"

namespace murmelo::core::spaces_hooks {

// Reloads the chat list and emits `conversations`.
Task<Result<void>> refresh_chat_list(ChatParts chat);

// Loads a large chat's members, keeps the conversation as the chat's details, emits
// `details`, then reloads the chat list. The conversation's id, or the reload's error.
Task<Result<Uuid>> apply_conversation(ChatParts chat, Conversation conversation);

}  // namespace murmelo::core::spaces_hooks
