#pragma once
// Finding people and opening direct chats.
//
// Threading: tasks on the runtime; the chat-state lock is taken in short sections and
// never across a request.

#include <string_view>
#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "model/users.h"

namespace murmelo::core {

// GET v1/users?q=<trimmed query>&limit=20: the users in the service's order.
Task<Result<std::vector<User>>> users_search(ChatParts chat, std::string_view query);

// POST v1/conversations {"kind":"dm","user_id":...}; the answered chat is applied
// (details, chat-list reload) and its id answered.
Task<Result<Uuid>> chat_start_dm(ChatParts chat, const Uuid& user_id);

}  // namespace murmelo::core
