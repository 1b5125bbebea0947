#pragma once
// Opening and closing a chat: which chat the user looks at, what the core already holds
// for it shown at once, then its newest page (when it holds none, or only the local
// copy's), its details and its pinned messages loaded.

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// Records the chat as open, emits `pending`, then `messages` and `details` from memory;
// reloads the newest page when there was no window or it came from the local copy (a
// failed reload puts the restored mark back and fails); refreshes the details (a
// failure fails); loads the pins (a failure is only logged).
Task<Result<void>> chat_open(ChatParts chat, const Uuid& conversation_id);

// No chat is open any more; nothing else changes.
Task<void> chat_close(ChatParts chat);

// Where the open chat's page stands: the oldest seq it shows, or none at the newest
// messages. The window's bound keeps what the page shows, up to kMaxHeldForView
// messages. Fails with wrong_state for a chat that is not open and "request.invalid"
// for a seq outside its window; the floor stays as it was.
Task<Result<void>> chat_view_moved(ChatParts chat, const Uuid& conversation_id,
                                   std::optional<std::int64_t> oldest_seq);

}  // namespace murmelo::core
