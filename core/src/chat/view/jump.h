#pragma once
// Jumping to a message: making sure the window holds a given seq, by extending it
// backwards page by page when the message lies a little below it, else by one page
// around the message that replaces the window.

#include <cstdint>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

inline constexpr int kJumpPasses = 40;
inline constexpr std::int64_t kJumpNearDistance = 150;

// True when the window holds (or reaches past) seq `seq` afterwards; false when the
// chat's history has no such message.
Task<Result<bool>> jump_to(ChatParts chat, const Uuid& conversation_id, std::int64_t seq);

}  // namespace murmelo::core
