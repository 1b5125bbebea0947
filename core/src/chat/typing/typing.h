#pragma once
// The typing signals of a chat: throttled, and offered to the realtime session.
//
// Threading: a task on the runtime; the chat-state lock in a short section only.

#include <functional>
#include <string>

#include "chat/state/chat_parts.h"
#include "events/chat_event.h"

namespace murmelo::core {

// The compact frame the realtime session sends for one item ("other" goes as typing).
std::string typing_frame_json(const Uuid& conversation_id, events::TypingAction action);

// Throttles (3 s per chat and action; "cancel" clears the chat's entries) and offers
// the signal to the realtime session through `offer`, which never waits. No signal for
// a saved chat or a chat whose message request another user made. Never fails.
Task<void> send_typing_signal(ChatParts chat, std::function<void(const Uuid&, events::TypingAction)> offer,
                              const Uuid& conversation_id, events::TypingAction action);

}  // namespace murmelo::core
