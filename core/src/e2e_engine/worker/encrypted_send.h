#pragma once
// The encrypted send of one message into a chat's group: journaled, posted, and kept
// as this device's own copy. A post that meets a newer epoch reads the inbox itself.

#include <optional>

#include "e2e_engine/groups/groups.h"
#include "e2e_engine/groups/stored_messages.h"

namespace murmelo::core {

// Encrypts, journals and posts one message, then applies it as this device's own
// copy. The local message's id; none when the service took the message but named no
// message id: the send is unconfirmed and its journal row stays. `answer`, when given,
// gets the service's answer once it took the message. On "e2e.epoch_conflict" the
// inbox is read and the post tried again; on a second one the chat's group is joined
// again and the post tried a last time. `read`, when given, gets what the inbox read
// stored, for the caller to show.
Task<Result<std::optional<Uuid>>> send_encrypted_message(SessionCore& core, EngineSlot& slot, EngineGuard& guard,
                                                         std::string_view token, const Uuid& chat_id,
                                                         const Uuid& client_msg_id, const GroupBytes& group_id,
                                                         const GroupBytes& plaintext,
                                                         const e2e::payload::Body& body, Posted* answer = nullptr,
                                                         InboxPassResult* read = nullptr);

}  // namespace murmelo::core
