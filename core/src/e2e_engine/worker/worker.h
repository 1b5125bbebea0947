#pragma once
// The e2e worker: a pass reads the encrypted inbox, posts the engine's journaled work
// again and tells the chat view what changed. There is no standing task: a wake runs
// the pass in a task of its own unless a pass that started after the wake has ended;
// passes never overlap and one that failed for a passing reason is retried after 1,
// 2, 4 and then every 8 seconds.

#include <atomic>
#include <chrono>
#include <optional>
#include <cstdint>
#include <vector>

#include "chat/state/call_state.h"
#include "chat/state/chat_parts.h"
#include "e2e_engine/files/file_message.h"
#include "e2e_engine/groups/stored_messages.h"
#include "e2e_engine/identity/engine_slot.h"
#include "runtime/async_mutex.h"

namespace murmelo::core {

// The worker's bookkeeping, one per chat core: passes never overlap (worker_lock over
// passes_done), wakes are counted and coalesced, a failing pass is retried by one
// delayed task.
struct WorkerState {
  AsyncMutex worker_lock;
  std::uint64_t passes_done = 0;  // under worker_lock
  std::atomic<std::uint64_t> pass_requests{0};
  std::atomic<std::uint32_t> retry_failures{0};
  std::atomic<bool> retry_scheduled{false};
  // A pass is set to run when a chat whose missed commits wait may be read again.
  std::atomic<bool> commit_read_scheduled{false};
  std::atomic<bool> worker_stopped{false};
  std::atomic<bool> outbox_shown{false};
  std::atomic<bool> chats_maintained{false};
};

// The worker of one chat core's engine: its bookkeeping, the chat core's calls (the
// joined call's keys follow each pass) and the engine's queued file sends (a message
// that went out from the journal no longer holds its files).
struct Worker {
  Worker(CallState& c, FileSends& f) : calls(c), file_sends(f) {}
  WorkerState state;
  CallState& calls;
  FileSends& file_sends;
};

// Posts every journaled commit again, then sends every journaled message again, each
// only into the chat its group was made for. The caller holds the engine guard; what
// the sends' inbox reads stored goes into `read`, when given.
Task<Result<std::vector<ResentMessage>>> post_journaled_work(SessionCore& core, EngineSlot& slot, EngineGuard& guard,
                                                             std::string_view token, InboxPassResult* read = nullptr);

// After this device's encryption changed (set-up, recovery, a key accepted, a link made
// or cancelled): the worker may run again from a clean count and the encrypted chats
// are put in order again; after a link the joined call's keys are handed over anew.
void reset_worker_state(WorkerState& worker, CallState& calls, EncryptionPort::WorkerReset what);
// Between accounts: the next account's worker, outbox and encrypted chats are its own,
// so a device revoked for the last one stops nothing for it.
void forget_worker_account(WorkerState& worker);

// Shows the journaled texts of the engine's outbox as waiting pending messages, once
// per chat core (`outbox_shown`); a run that cannot read the outbox to its end shows
// nothing.
Task<void> show_outbox_pending(ChatParts chat, std::atomic<bool>& outbox_shown);

// One pass of the worker; when a chat waits to read its missed commits again, when it may.
Task<Result<void>> e2e_worker_loop(Worker& worker, ChatParts chat,
                                   std::optional<std::chrono::steady_clock::time_point>* read_again_at = nullptr);
// Asks for a pass and runs it in the calling task unless a later pass served it. The
// caller keeps the chat core alive (its `owner`).
Task<void> run_e2e_wake(Worker& worker, ChatParts chat);
// Starts run_e2e_wake as a task of its own, which holds the chat core while it runs;
// nothing once the core is torn down.
void wake_e2e_worker_task(Worker& worker, ChatParts chat);

}  // namespace murmelo::core
