#pragma once
// The saved-messages chat: fetched, its details stored, and the chat list refreshed
// when it does not list it yet.

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// GET v1/me/saved; answers the chat's id.
Task<Result<Uuid>> chat_saved(ChatParts chat);

}  // namespace murmelo::core
