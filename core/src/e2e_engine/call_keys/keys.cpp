/*
 * Derives a call's media keys from the chat's group in the open engine store. The three functions
 * are layers: one opens the engine, the next takes its lock, and the innermost does the derivation
 * without suspending, so the lock is held throughout.
 */
#include "e2e_engine/call_keys/keys.h"

#include "call/call_keys.h"
#include "groups/group_store.h"

namespace murmelo::core {

Result<std::optional<CallKeys>> call_keys_of(OpenEngine& engine, const Uuid& conversation_id, const Uuid& call_id) {
  auto group = e2e::groups::group_for_chat(engine.store, conversation_id.to_string());
  if (!group) return std::unexpected(app_error_from_e2e(group.error()));
  // No group is a normal answer, an empty optional, not an error.
  if (!*group) return std::optional<CallKeys>{};
  const std::vector<std::uint8_t>& gid = **group;
  auto base = e2e::call::call_base_key(engine.store.conn, gid, call_id.to_string());
  if (!base) return std::unexpected(app_error_from_e2e(base.error()));
  auto senders = e2e::call::call_sender_keys(engine.store.conn, gid, base->key);
  // Wiped before the result is checked, so the base key is cleared on the error path too.
  base->key.wipe();
  if (!senders) return std::unexpected(app_error_from_e2e(senders.error()));
  CallKeys out;
  out.call_id = call_id;
  out.epoch = base->epoch;
  // Keeps the low four bits of the epoch: epoch 18 gives index 2, the same as epoch 2.
  out.key_index = static_cast<std::uint8_t>(base->epoch & 0x0F);
  out.keys.reserve(senders->size());
  // Keys are named "user:device", so two devices of one user stay apart.
  for (auto& s : *senders) out.keys.push_back(CallKey{s.user_id + ":" + s.device_id, std::move(s.key)});
  return std::optional<CallKeys>{std::move(out)};
}

Task<Result<std::optional<CallKeys>>> engine_call_keys(std::shared_ptr<EngineSlot> slot, const Uuid& conversation_id,
                                                       const Uuid& call_id) {
  auto guard = co_await lock_engine(std::move(slot));
  OpenEngine* engine = guard.engine();
  if (!engine) co_return std::unexpected(ClientError::wrong_state());
  co_return call_keys_of(*engine, conversation_id, call_id);
}

Task<Result<std::optional<CallKeys>>> session_call_keys(SessionCore& session, const Uuid& conversation_id,
                                                        const Uuid& call_id) {
  auto slot = co_await open_engine(session);
  if (!slot) co_return std::unexpected(std::move(slot.error()));
  co_return co_await engine_call_keys(std::move(*slot), conversation_id, call_id);
}

}  // namespace murmelo::core
