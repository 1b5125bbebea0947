#pragma once
// The engine runtime's reads for a send: the local encrypted history's summary of a
// message a change refers to, and the message as the service holds it after an
// encrypted send. Joining a chat's group by its GroupInfo is the groups' own.

#include <optional>

#include "chat/state/chat_parts.h"
#include "e2e_engine/groups/api_groups.h"
#include "e2e_engine/groups/joins.h"
#include "e2e_engine/identity/engine_slot.h"
#include "payload/payload.h"
#include "payload/references.h"

namespace murmelo::core {

// The local history's summary of the target of a change, relative to its chat; none when
// the history holds no such message; "e2e.local" when the history cannot be read.
Task<Result<std::optional<e2e::payload::LocalTarget>>> describe_local_target(ChatParts chat, EngineGuard& guard,
                                                                             const Uuid& conversation_id,
                                                                             const Uuid& message_id);

// The just-sent message as the service holds it, built from its answer and the payload,
// for the chat view while no local copy is kept; "client.protocol" ("sent message not
// stored") for a kind that cannot be shown that way.
Task<Result<Message>> sent_service_form(ChatParts chat, const Uuid& conversation_id, const Uuid& message_id,
                                        const Uuid& client_msg_id, const Posted& posted,
                                        const e2e::payload::Payload& payload);

}  // namespace murmelo::core
