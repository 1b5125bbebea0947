#pragma once
// What the groups take from the libraries above them, each behind one function: the
// local encrypted history's copy of messages and of the targets of their changes; and
// the records of an inbox pass (e2e_engine/worker/inbox_pass.h reads the inbox).

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e_engine/identity/engine_slot.h"
#include "payload/payload.h"
#include "payload/references.h"

namespace murmelo::core {

// What an inbox pass changed: messages whose local copy changed, chats joined from a
// Welcome, and chats whose traffic waits for keys (with the code it waits on).
struct InboxPassResult {
  std::vector<std::pair<Uuid, Uuid>> changed;
  std::vector<Uuid> joined;
  std::vector<std::pair<Uuid, std::string>> held;
};

// Adds what another pass (a send's retry) changed.
void merge_inbox_results(InboxPassResult& into, InboxPassResult from);

// A pass that ends with an error still answers what the pages it finished changed.
struct InboxPass {
  InboxPassResult result;
  std::optional<ClientError> error;
};

// Applies a payload to the local encrypted history (history/apply.h's, under this lock);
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
