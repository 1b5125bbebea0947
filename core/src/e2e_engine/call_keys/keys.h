#pragma once
// A call's media keys from the chat's MLS group: one key per member device, derived
// afresh under the engine lock from the group's exporter secret. The calls reach them
// through the chat core's encryption port.

#include <memory>
#include <optional>

#include "api/client_error.h"
#include "chat/state/call_keys.h"
#include "e2e_engine/identity/engine_slot.h"

namespace murmelo::core {

// None when this computer has no group for the chat. The caller holds the engine lock.
Result<std::optional<CallKeys>> call_keys_of(OpenEngine& engine, const Uuid& conversation_id, const Uuid& call_id);
// The same under the engine lock it takes.
Task<Result<std::optional<CallKeys>>> engine_call_keys(std::shared_ptr<EngineSlot> slot, const Uuid& conversation_id,
                                                       const Uuid& call_id);
// The same, opening the account's engine when needed.
Task<Result<std::optional<CallKeys>>> session_call_keys(SessionCore& session, const Uuid& conversation_id,
                                                        const Uuid& call_id);

}  // namespace murmelo::core
