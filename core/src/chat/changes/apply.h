#pragma once
// Folding a changed message (edited, pinned, reacted to, voted on, deleted) into every
// place of the chat state that holds a copy of it, and telling the user interface. New
// messages go through update_history_window instead; nothing here adds a message.

#include <utility>
#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// In one locked pass: the thread flag kept from the held copy, the open thread, the
// pinned list, the window's copy and the chat list's last message (each only when
// the change is not older than the copy), emitting thread, pins, messages and
// conversation in that order. A deletion of someone else's unread message then
// refreshes the chat list (its unread count may be wrong); a failure is logged.
Task<void> apply_message(ChatParts chat, Message message);

// The locked pass of apply_message; answers whether the chat list needs a refresh.
bool apply_changed_message(const ChatOutlet& out, ChatState& state, Message message);

// Turns every held copy of these messages that is not deleted yet (in windows, pinned
// lists, the chat list's last messages and the open thread) into a deleted one and
// applies it, one apply_message after another.
Task<void> reapply_messages_by_id(ChatParts chat, std::vector<Uuid> ids);

// Emits the held copies of these messages again (messages, conversation, pins), so
// that what the local history holds now reaches the user interface.
Task<void> emit_message_change(ChatParts chat, std::vector<std::pair<Uuid, Uuid>> changes);

// The form in which the service holds an own encrypted message just sent, built from
// the local history: content stripped, kind encrypted, the given client id.
// "client.protocol" ("sent message not stored") when the history does not hold it.
Result<Message> sent_encrypted_message_form(LocalHistory* history, const Uuid& message_id,
                                            const Uuid& client_msg_id);

}  // namespace murmelo::core
