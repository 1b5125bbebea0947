#pragma once
// The read marks of a chat: the own mark sent to the service, and every member's mark
// applied to the chat state.
//
// Threading: tasks on the runtime; the chat-state lock is taken in short sections and
// never across a request.

#include <cstdint>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// POST v1/conversations/{id}/read {"seq"}; skipped (success) when the chat is read that
// far and not marked unread, or holds another user's message request. On success the
// marked-unread flag is cleared and the own mark applied.
Task<Result<void>> chat_mark_read(ChatParts chat, const Uuid& conversation_id, std::int64_t seq);

// A read mark of `user_id`: raises the member's position, for the own user the
// summary's (recounting unread messages from the loaded window), and emits `read`.
Task<void> apply_read_mark(ChatParts chat, const Uuid& conversation_id, const Uuid& user_id, std::int64_t seq);

}  // namespace murmelo::core
