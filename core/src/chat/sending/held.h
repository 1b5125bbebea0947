#pragma once
// The held copies of a message: the history windows, the pinned lists, the chat
// list's last messages and the open thread's root and replies. Called with the
// chat-state lock held.

#include "chat/state/chat_state.h"
#include "model/ids.h"

namespace murmelo::core {

// The first held copy of the message, or null.
const Message* find_held_message(const ChatState& state, MessageId message_id);
// The first copy in an open history window, or null.
const Message* find_window_copy(const ChatState& state, MessageId message_id);

}  // namespace murmelo::core
