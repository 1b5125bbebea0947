#pragma once
// What the encrypted upload needs of the encrypted road, which other work builds: the
// outbox journal look-up and the encrypted post of a payload. Each has the least body
// that lets encrypted uploads run: nothing is journaled, and a post answers
// "e2e.unavailable" unless a test has put its own answer in.

#include <functional>
#include <optional>

#include "chat/state/chat_parts.h"
#include "payload/payload.h"

namespace murmelo::core {

// Under the engine lock: whether the outbox journal holds a message with this id.
Task<Result<bool>> journaled_send_exists(ChatParts chat, const Uuid& client_msg_id);

// Encrypts `body` for the chat's group, journals it in the outbox and posts it; with no
// body, posts the journaled message again.
Task<Result<void>> encrypt_and_send_body(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id,
                                         std::optional<e2e::payload::Body> body);

// The stand-ins' answers, for tests until the encrypted road is in: the journal answer
// and what a post gives for the body it was handed.
using EncryptedPostStandIn = std::function<Result<void>(const Uuid& client_msg_id, const e2e::payload::Body* body)>;
void set_encrypted_road_stand_in(EncryptedPostStandIn post, bool journaled = false);

}  // namespace murmelo::core
