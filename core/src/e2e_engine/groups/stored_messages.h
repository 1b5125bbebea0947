#pragma once
// What the groups take from the store of decrypted messages, each behind one function:
// the local encrypted history's copy of messages and of the targets of their changes; and
// an inbox pass's outcome (e2e_engine/worker/inbox_pass.h reads the inbox; what it
// leaves for the chat view is chat/state/inbox_pass_result.h's record).

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/state/inbox_pass_result.h"
#include "e2e_engine/identity/engine_slot.h"
#include "payload/payload.h"
#include "payload/references.h"

namespace murmelo::core {

// A pass that ends with an error still answers what the pages it finished changed.
struct InboxPass {
  InboxPassResult result;
  std::optional<ClientError> error;
  // When a chat whose missed commits could not be read may be tried again: its items
  // wait unacknowledged until then.
  std::optional<std::chrono::steady_clock::time_point> read_again_at;
};

// Applies a payload to the local encrypted history (history_store/apply.h's, under this lock);
// true when the history changed.
Task<Result<bool>> store_decrypted_body(SessionCore& core, EngineGuard& guard, const Uuid& chat_id,
                                        const Uuid& message_id, std::int64_t message_seq, std::int64_t seq,
                                        const std::string& sender, const std::string& created_at,
                                        const e2e::payload::Body& body);

// The local history's summary of a stored message a received change refers to,
// relative to the chat that carries the change; none when it holds no such message.
Task<Result<std::optional<e2e::payload::LocalTarget>>> describe_stored_target(SessionCore& core, EngineGuard& guard,
                                                                              const Uuid& chat_id,
                                                                              const Uuid& message_id);

}  // namespace murmelo::core
