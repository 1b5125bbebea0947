#pragma once
// Reloading the chat list from the service: the list replaced and shown, chats the
// service no longer lists forgotten, cleared history applied, and the change feed
// started for chats whose revision moved on.

#include <cstddef>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// A reply this long may be cut short by the service: nothing is forgotten then.
inline constexpr std::size_t kForgetBelowCount = 500;

// GET v1/conversations: the list replaces `summaries` and goes out as `conversations`
// in the service's order; then the vanished chats are forgotten, positive cleared_seqs
// applied and the change feed started (not awaited). "client.wrong_state" without a
// session; on any failure the chat state stays as it was. Call it without the
// chat-state lock.
Task<Result<void>> refresh_chat_list(ChatParts chat);

}  // namespace murmelo::core
