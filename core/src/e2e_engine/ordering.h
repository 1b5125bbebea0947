#pragma once
// Putting the encrypted chats of the chat list in order: this device joined to each
// one's group, removed computers taken out. Run once per session by the e2e worker
// (until a run succeeds, `chats_maintained`) and whenever a device of the account is
// removed.

#include <memory>

#include "chat/core/core.h"

namespace murmelo::core {

// Runs maintain_encrypted_chats over every encrypted chat of the chat list; sets
// `chats_maintained` when it succeeds. Reports only through its log line.
Task<void> order_encrypted_chats(std::shared_ptr<ChatCore> core);
Task<void> order_encrypted_chats_task(std::shared_ptr<ChatCore> core);
// The worker's step: starts the task when the flag is clear and the chat list holds a
// chat; does not wait for it.
Task<void> start_ordering_if_needed(std::shared_ptr<ChatCore> core);

}  // namespace murmelo::core
