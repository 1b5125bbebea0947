#pragma once
// What the encrypted upload takes of the engine's encrypted road: the outbox journal
// look-up and the encrypted post of a file message's body. The engine runtime sits
// above this library, so both go through the engine's own handle; without an
// engine nothing is journaled and a post answers "e2e.unavailable".

#include <optional>

#include "chat/state/chat_parts.h"
#include "payload/payload.h"

namespace murmelo::core {

// Under the engine lock: whether the outbox journal holds a message with this id.
Task<Result<bool>> journaled_send_exists(ChatParts chat, const Uuid& client_msg_id);

// Encrypts `body` for the chat's group, journals it in the outbox, posts it and shows
// the sent message; with no body, posts the journaled message again.
Task<Result<void>> encrypt_and_send_body(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id,
                                         std::optional<e2e::payload::Body> body);

}  // namespace murmelo::core
