#pragma once
// The e2e worker: a pass reads the encrypted inbox, posts the engine's journaled work
// again and tells the chat view what changed. There is no standing task: a wake runs
// the pass in a task of its own unless a pass that started after the wake has ended;
// passes never overlap and one that failed for a passing reason is retried after 1,
// 2, 4 and then every 8 seconds.

#include <vector>

#include "chat/core/core.h"
#include "e2e_engine/groups/hooks.h"
#include "e2e_engine/identity/hooks.h"

namespace murmelo::core {

// A journaled message sent again and accepted.
struct ResentMessage {
  enum class Kind { New, Change, Delete };
  Kind kind = Kind::New;
  Uuid conversation_id;
  Uuid client_msg_id;
  Uuid message_id;
};

// Posts every journaled commit again, then sends every journaled message again, each
// only into the chat its group was made for. The caller holds the engine guard; what
// the sends' inbox reads stored goes into `read`, when given.
Task<Result<std::vector<ResentMessage>>> post_journaled_work(SessionCore& core, EngineSlot& slot, EngineGuard& guard,
                                                             std::string_view token, InboxPassResult* read = nullptr);

// What an inbox read stored reaches the chat view as a pass's does: the changed
// messages, the chats joined, and a note for each chat that waits for keys. Called
// without the engine lock.
Task<void> show_inbox_pass(ChatParts chat, const InboxPassResult& inbox);

// One pass of the worker.
Task<Result<void>> e2e_worker_loop(std::shared_ptr<ChatCore> core);
// Asks for a pass and runs it in the calling task unless a later pass served it.
Task<void> run_e2e_wake(std::shared_ptr<ChatCore> core);
// Starts run_e2e_wake as a task of its own.
void wake_e2e_worker_task(ChatCore* core);

}  // namespace murmelo::core
