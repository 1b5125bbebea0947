/*
 * Lets linking reset the worker through the chat's engine, doing nothing when there is none, and
 * treats a failed group load like a missing group.
 */
#include "e2e_engine/link/engine_state.h"

#include "e2e_engine/identity/engine_handle.h"

#include "groups/group_store.h"

namespace murmelo::core {

void reset_e2e_worker(ChatParts chat) {
  if (auto* engine = engine_of(chat)) engine->reset_worker(chat, EncryptionPort::WorkerReset::marks_and_call_keys);
}

bool chat_group_loads(OpenEngine& engine, const Uuid& chat) {
  auto group = e2e::groups::group_for_chat(engine.store, chat.to_string());
  return group && group->has_value();
}

}  // namespace murmelo::core
