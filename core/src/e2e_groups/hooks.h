#pragma once
// What an encrypted send needs of later work, each behind the one function that work
// fills: the e2e pass that reads the encrypted inbox (a stand-in that reads nothing),
// and the local encrypted history that keeps this device's own copy (a stand-in that
// keeps nothing).

#include <string>

#include "e2e_identity/hooks.h"
#include "payload/payload.h"

namespace murmelo::core {

// Reads the encrypted inbox under the engine lock the caller holds.
Task<Result<void>> read_e2e_inbox(SessionCore& core, EngineGuard& guard, std::string_view token);

// Applies a payload to the local encrypted history (history/apply.h's, under this lock).
Task<Result<void>> store_decrypted_body(SessionCore& core, EngineGuard& guard, const Uuid& chat_id,
                                        const Uuid& message_id, std::int64_t message_seq, std::int64_t seq,
                                        const std::string& sender, const std::string& created_at,
                                        const e2e::payload::Body& body);


}  // namespace murmelo::core
