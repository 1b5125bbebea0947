#pragma once
// A chat's pending sends: finding an entry, its leaving the list with its stored row,
// the event form of an entry and the `pending` event that every change of the pending
// list is followed by. The send path adds and changes the entries; the unsent file
// sends are stored beside them (chat/pending/unsent_sends.h).

#include <functional>
#include <vector>

#include "chat/state/chat_parts.h"
#include "chat/state/emit.h"
#include "chat/state/pending_message.h"

namespace murmelo::core {

// The entry of a client id; none when it is not pending. Called with the chat-state lock held.
PendingMessage* find_pending(ChatState& state, const Uuid& client_msg_id);
const PendingMessage* find_pending(const ChatState& state, const Uuid& client_msg_id);

// Drops the entry of `client_msg_id`, `pending` for its chat following, and then the
// stored rows of the sends no longer pending, its own among them (whether it was still
// there or not). `in_pass` runs in the same locked pass once the entry has left the
// list, told whether it was there. False when there was no entry.
Task<bool> leave_pending(ChatParts chat, const Uuid& client_msg_id,
                         const std::function<void(ChatState&, bool was_pending)>& in_pass = {});

// A full copy of the entry, as the event is built from it (the preview draft too).
PendingMessage pending_message_view(const PendingMessage& entry);

// The entry's event form: keys in a fixed order, absent options as null; the preview
// draft is left out.
void write_pending_message_json(const PendingMessage& entry, json::Writer& out);

// Sends `pending` with the conversation's entries in the list's order, also when none
// is left (the chat then has no pending sends any more). Called with the chat-state
// lock held and the state's list.
void emit_pending_messages(const ChatOutlet& out, const std::vector<PendingMessage>& pending,
                           const Uuid& conversation_id);

}  // namespace murmelo::core
