#include <limits>

#include "e2e_engine/link/hooks.h"
#include "e2e_engine/port.h"

namespace murmelo::core {
namespace {

// After this device's encryption changed (a link made or cancelled): the worker may run
// again from a clean count, the encrypted chats are put in order again, and the joined
// call's keys are handed over anew.
void reset_worker_state(ChatCore* chat) {
  chat->e2e_worker.worker_stopped.exchange(false);
  chat->e2e_worker.retry_failures.exchange(0);
  chat->e2e_worker.chats_maintained.exchange(false);
  if (auto joined = chat->calls.copy_joined_call())
    chat->calls.set_joined_call_epoch_if(joined->call_id, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace

void EnginePort::reset_worker(ChatCore* core) {
  if (core) reset_worker_state(core);
}

}  // namespace murmelo::core
