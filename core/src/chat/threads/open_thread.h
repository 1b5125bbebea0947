#pragma once
// Keeping the open thread view in step with new and changed messages, and the
// `thread` event built from it. The thread commands open, load and close the view.
//
// Threading: called with the chat-state lock held; emits under it.

#include <vector>

#include "chat/state/chat_state.h"
#include "chat/state/emit.h"

namespace murmelo::core {

// The `thread` event of the open thread with these replies.
ThreadUpdate thread_loaded_update(const OpenThread& thread, std::vector<Message> replies, bool reset);

// An own reply follows its thread and raises its read position (in the chat's window
// and in the open view); a reply of the open thread enters the view unless the view
// shows an older part; a new copy of the open root replaces it. Older copies (lower
// rev) change nothing. Emits `thread` when the view changed.
void apply_to_open_thread(const ChatOutlet& out, ChatState& state, const Message& message);

// Finds a window's message by id (the first in seq order).
Message* find_in_window(HistoryWindow& window, const Uuid& message_id);

}  // namespace murmelo::core
