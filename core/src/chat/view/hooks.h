#pragma once
// What the chat view and forwarding need of the encryption engine and of the
// conversation and sending features, in the least form that serves here until those
// land: only what the chat state itself knows is looked at (no local encrypted
// history, no encryption outbox).

#include <functional>
#include <optional>

#include "chat/state/chat_parts.h"

namespace murmelo::core {

// The chat-list entry says encrypted, else its details do.
Task<bool> counts_as_encrypted(ChatParts chat, const Uuid& conversation_id);

// A direct chat (by its entry, else its details) that does not count as encrypted.
Task<bool> check_chat_encryption(ChatParts chat, const Uuid& conversation_id);

// The encrypted chat of a loaded message (window, pins, open thread); none for a
// message of a plain chat or one not loaded.
Task<std::optional<Uuid>> encrypted_chat_of_message(ChatParts chat, const Uuid& message_id);

// Turns the encryption outbox's queued sends into pending entries; nothing until the
// engine installs its own (it sits above this library), once, before the core starts.
Task<void> emit_outbox_pending(ChatParts chat);
void install_outbox_pending(std::function<Task<void>(ChatParts)> emit);

}  // namespace murmelo::core
