#pragma once
// Keeping an open chat's window at the newest end: back to the newest page, and one
// page forward.

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// Loads the newest page when there is no window or the window does not reach the
// newest message; otherwise asks nothing.
Task<Result<void>> load_latest(ChatParts chat, const Uuid& conversation_id);

// Extends the window by the page of 50 after its highest seq and emits `messages`
// (this page's messages, reset off). Asks nothing without a window or with nothing
// newer; a page that arrives after the window moved on is dropped.
Task<Result<void>> load_newer(ChatParts chat, const Uuid& conversation_id);

}  // namespace murmelo::core
