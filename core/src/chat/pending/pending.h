#pragma once
// Showing a chat's pending sends: the event form of an entry and the `pending` event
// that every change of the pending list is followed by. The send path adds, changes
// and removes the entries; this module only shows them.

#include <vector>

#include "chat/state/emit.h"
#include "chat/state/pending_message.h"

namespace murmelo::core {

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
