#pragma once
// The pinned messages of each chat, once loaded: the load from the service, the
// upkeep of a loaded list as held messages change, and what the `chat_pins` command
// answers. Only a loaded list is ever changed; a chat without one gets none.

#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// Replaces the chat's list with the service's (in its order) and emits `pins`.
// "client.wrong_state" without a session; the service's and the network's errors as
// they come; the chat state is unchanged then.
Task<Result<void>> load_pins(ChatParts chat, const Uuid& conversation_id);

// Keeps the chat's loaded list in step with a changed or new message: a pinned copy
// replaces the listed one in place or joins the list (newest pin first), an unpinned
// or deleted one leaves it, an older copy (lower rev) changes nothing. Emits `pins`
// with the whole list when it changed. Called with the chat-state lock held.
void update_pinned_list(const ChatOutlet& out, ChatState& state, const Message& message);

// What `chat_pins` answers: the chat's list after a fresh load, each message
// completed from the local history (empty when the chat has none).
Task<Result<std::vector<Message>>> chat_pins(ChatParts chat, const Uuid& conversation_id);

}  // namespace murmelo::core
