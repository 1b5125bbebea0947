#pragma once
// Putting the encrypted chats of the chat list in order: this device joined to each
// one's group, removed computers taken out. Run once per session by the e2e worker
// (until a run succeeds, `chats_maintained`) and whenever a device of the account is
// removed.

#include "chat/state/chat_parts.h"
#include "e2e_engine/worker/worker.h"

namespace murmelo::core {

// Runs maintain_encrypted_chats over every encrypted chat of the chat list; sets
// `chats_maintained` when it succeeds. What its inbox reads stored is shown as a
// pass's is; a failure is reported only through its log line.
Task<void> order_encrypted_chats(WorkerState& worker, ChatParts chat);
// The worker's step: starts the task when the flag is clear and the chat list holds a
// chat; does not wait for it. The task holds the chat core while it runs.
Task<void> start_ordering_if_needed(Worker& worker, ChatParts chat);

}  // namespace murmelo::core
