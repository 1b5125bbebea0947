#pragma once
// Loading older messages: the page below the oldest message a chat's window holds,
// merged into the window (the `chat_load_older` command's body; jumping uses it too).

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// Without a window, or with an empty one that has more before, the newest page is
// loaded instead; a window with nothing before asks nothing. The page's messages
// enter the window (a held copy with a higher rev stays) and go out as `messages`
// without reset; newest_seq and has_more_after stay. A window that went away while
// the page was asked for drops the page.
Task<Result<void>> load_older(ChatParts chat, const Uuid& conversation_id);

}  // namespace murmelo::core
