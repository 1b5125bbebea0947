#pragma once
// What the encrypted upload takes of the engine's encrypted road: the outbox journal
// look-up and the encrypted post of a file message's body. The engine sits above this
// library and installs both before the core starts (install_encrypted_upload_road);
// without it nothing is journaled and a post answers "e2e.unavailable".

#include <functional>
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

struct EncryptedUploadRoad {
  std::function<Task<Result<bool>>(ChatParts, const Uuid&)> journaled;
  std::function<Task<Result<void>>(ChatParts, const Uuid&, const Uuid&, std::optional<e2e::payload::Body>)> post;
};
// Called once before the core starts; not thread-safe against running sends.
void install_encrypted_upload_road(EncryptedUploadRoad road);

}  // namespace murmelo::core
