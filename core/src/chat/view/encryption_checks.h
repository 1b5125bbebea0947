#pragma once
// What the chat view and forwarding ask about encryption: what the chat state itself
// knows (no local encrypted history; chat/state/encrypted_check.h), and the encryption
// outbox through the parts' encryption port.

#include <optional>

#include "chat/state/chat_parts.h"
#include "chat/state/encrypted_check.h"

namespace murmelo::core {

// The chat of a loaded message (window, pins, open thread); none for one not loaded.
Task<std::optional<Uuid>> loaded_message_chat(ChatParts chat, const Uuid& message_id);

// Turns the encryption outbox's queued sends into pending entries; nothing without an
// encryption port.
Task<void> emit_outbox_pending(ChatParts chat);

}  // namespace murmelo::core
