#pragma once
// What an encrypted send needs of later work, each behind the one function that work
// fills: the e2e pass that reads the encrypted inbox (a stand-in that reads nothing),
// and the local encrypted history that keeps this device's own copy (a stand-in that
// keeps nothing); and what ending a link approval needs of device linking: the
// approval held by the engine (a stand-in that holds none) and the link's deletion.

#include <string>

#include "e2e_identity/hooks.h"
#include "payload/payload.h"

namespace murmelo::core {

// Reads the encrypted inbox under the engine lock the caller holds.
Task<Result<void>> read_e2e_inbox(SessionCore& core, EngineGuard& guard, std::string_view token);

// Applies a payload to the local encrypted history.
Task<Result<void>> store_decrypted_body(SessionCore& core, EngineGuard& guard, const Uuid& chat_id,
                                        const Uuid& message_id, std::int64_t message_seq, std::int64_t seq,
                                        const std::string& sender, const std::string& created_at,
                                        const e2e::payload::Body& body);

// Moves the engine's running link approval out (the slot is empty afterwards) and
// answers its link id; none when no approval runs.
Task<std::optional<Uuid>> take_link_approval(EngineSlot& slot);

// DELETE v1/e2e/links/{id}.
Task<Result<void>> delete_link_api(const ApiContext& api, std::string_view token, const Uuid& link_id);

}  // namespace murmelo::core
