#pragma once
// Taking messages out once the service says they are gone for this account: a chat's
// history cleared up to a seq, or a list of messages hidden or deleted for me. Both
// prune the window, the pins, the open thread and the chat-list entry under one lock,
// then the local encrypted history and the cached files, then tell the user interface
// and save the local copy. Neither talks to the service nor fails.

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "chat/state/chat_parts.h"

namespace murmelo::core {

// Clears the chat's history through `cleared_seq` (nothing below 1, nothing at or
// below what was applied already). Emits `history_cleared`, then `conversation`, or
// forgets a direct or saved chat cleared through its last message.
Task<void> apply_history_cleared(ChatParts chat, const Uuid& conversation_id, std::int64_t cleared_seq);

// Removes the listed messages of the chat (nothing for an empty list). Emits
// `messages_hidden` (even when none was held), then `conversation` when the entry's
// last message was among them.
Task<void> apply_hidden_messages(ChatParts chat, const Uuid& conversation_id, std::vector<Uuid> ids);

// The keep test of the pruning: false for a listed message, whose attachment ids are
// added to `removed`; true otherwise.
bool collect_attachments_of_listed_message(const std::unordered_set<Uuid>& listed, std::unordered_set<Uuid>& removed,
                                           const Message& message);

}  // namespace murmelo::core
