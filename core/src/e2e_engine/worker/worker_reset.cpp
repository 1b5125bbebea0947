/*
 * Puts the worker's flags and failure count back so that wakes run again; the pass counters and
 * the flags of scheduled tasks are left alone.
 */
#include <limits>

#include "e2e_engine/worker/worker.h"

namespace murmelo::core {

void reset_worker_state(WorkerState& worker, CallState& calls, EncryptionPort::WorkerReset what) {
  worker.worker_stopped.exchange(false);
  worker.retry_failures.exchange(0);
  worker.chats_maintained.exchange(false);
  if (what != EncryptionPort::WorkerReset::marks_and_call_keys) return;
  // The largest epoch stands in for the real one, so moved_call_keys sees a difference and hands
  // the keys over again.
  if (auto joined = calls.copy_joined_call())
    calls.set_joined_call_epoch_if(joined->call_id, std::numeric_limits<std::uint64_t>::max());
}

void forget_worker_account(WorkerState& worker) {
  worker.worker_stopped.exchange(false);
  worker.retry_failures.exchange(0);
  worker.outbox_shown.exchange(false);
  worker.chats_maintained.exchange(false);
}

}  // namespace murmelo::core
