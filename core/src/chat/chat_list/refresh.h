#pragma once
// Reloading the chat list from the service. This is the least the merges need (the
// list replaced and shown); forgetting vanished chats, cleared history and the change
// feed join it with the chat-list refresh proper.

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// GET v1/conversations: the list replaces `summaries` and goes out as `conversations`
// in the service's order. "client.wrong_state" without a session; on any failure the
// chat list stays as it was.
Task<Result<void>> refresh_chat_list(ChatParts chat);

}  // namespace murmelo::core
