#pragma once
// Sending a message: the text send that makes a pending entry, the one delivery
// operation every send goes through (plain, scheduled or encrypted road), and what
// the user does with an entry that did not go (retry, discard). The entry is found
// again by its client id at every step, so one discarded or sent meanwhile is simply
// not there any more.
//
// Threading: tasks on the runtime; the chat-state lock is held only for short steps,
// never across a request.

#include <string>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "chat/sending/send_options.h"
#include "model/ids.h"

namespace murmelo::core {

// chat_send: trims and checks the text ("message.empty", "message.too_long"), adds the
// entry ("client.wrong_state" when the id is pending already), emits pending, then
// runs send_message. The send's own failure stays on the entry.
Task<Result<void>> send_text(ChatParts chat, ChatId conversation_id, MessageId client_msg_id, std::string body,
                             SendOptions options);

// Delivers the entry; an error comes back after the entry was marked and pending
// emitted. No entry, or uploads not finished: nothing happens.
Task<Result<void>> send_message(ChatParts chat, MessageId client_msg_id);

// Marks the entry waiting (offline, timeout, 429 or 5xx but slow mode) or failed with
// the code, then emits pending for the chat whether or not it was found.
Task<void> mark_send_failed(ChatParts chat, ChatId conversation_id, MessageId client_msg_id, const ClientError& error);

// After the service accepted a message whose local copy could not be read back: it was
// sent, so the entry stays as being sent (a retry does nothing; one would send it
// twice) until the next history load puts the copy in its place.
Task<Result<void>> accepted_without_copy(ChatParts chat, ChatId conversation_id, MessageId client_msg_id);

// chat_retry and chat_discard; neither fails because of the entry.
Task<void> retry_pending(ChatParts chat, MessageId client_msg_id);
Task<void> discard_pending(ChatParts chat, MessageId client_msg_id);
// Sends the chat's finished file messages one at a time, in list order.
Task<void> send_pending_message(ChatParts chat, ChatId conversation_id);

// The signed-in user's id in the chat state, taken from the session when unset, so
// that an own message resolves its pending entry.
Task<void> note_own_user(ChatParts chat);

}  // namespace murmelo::core
