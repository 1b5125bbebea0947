/*
 * Derives a call's media keys from the chat's MLS group and gives them to the call window as JSON.
 * engine_call_keys derives them under the engine lock; the functions built on it open the engine,
 * look up the joined call and compare epochs. The command and the refresh share the epoch recorded
 * with the joined call, so the refresh does not send again what the command has already returned.
 */
#include "chat/calls/keys.h"

#include "chat/calls/hooks.h"
#include "chat/state/emit.h"
#include "json/base64.h"
#include "logging/log.h"

namespace murmelo::core {
namespace {
constexpr auto kCallsTarget = "murmelo_core::chat::calls";
}  // namespace

void write_call_keys_json(const CallKeys& keys, json::Writer& w) {
  w.begin_object();
  w.key("call_id");
  w.string(keys.call_id.to_string());
  w.key("epoch");
  w.unsigned_integer(keys.epoch);
  w.key("key_index");
  w.unsigned_integer(keys.key_index);
  w.key("keys");
  w.begin_array();
  for (const auto& k : keys.keys) {
    w.begin_object();
    w.key("identity");
    w.string(k.identity);
    w.key("key");
    std::string b64;
    json::base64_encode_to(k.key.bytes, b64);
    w.string(b64);
    std::fill(b64.begin(), b64.end(), '\0');
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

std::string call_keys_json(const CallKeys& keys) {
  json::Writer w;
  write_call_keys_json(keys, w);
  return w.take();
}

Task<Result<std::optional<CallKeys>>> engine_call_keys(std::shared_ptr<EngineSlot> slot, const Uuid& conversation_id,
                                                       const Uuid& call_id) {
  // The guard lives until the function returns, so the group lookup, the base key and the sender
  // keys all fall under one hold of the lock.
  auto guard = co_await lock_engine(std::move(slot));
  OpenEngine* engine = guard.engine();
  if (!engine) co_return std::unexpected(ClientError::wrong_state());
  auto group = group_for_chat(*engine, conversation_id);
  if (!group) co_return std::unexpected(app_error_from_e2e(group.error()));
  // A chat without a group is an empty result here; call_media_keys makes it an error.
  if (!*group) co_return std::optional<CallKeys>{};
  const std::vector<std::uint8_t>& gid = **group;
  auto base = e2e::call::call_base_key(engine->store.conn, gid, call_id.to_string());
  if (!base) co_return std::unexpected(app_error_from_e2e(base.error()));
  auto senders = e2e::call::call_sender_keys(engine->store.conn, gid, base->key);
  // Wiped before the senders are checked, so the base key is gone on the error path too. Its epoch
  // is still needed below.
  base->key.wipe();
  if (!senders) co_return std::unexpected(app_error_from_e2e(senders.error()));
  CallKeys out;
  out.call_id = call_id;
  out.epoch = base->epoch;
  // The low four bits of the epoch: epoch 18 gives index 2, and epochs 2 and 18 share it.
  out.key_index = static_cast<std::uint8_t>(base->epoch & 0x0F);
  out.keys.reserve(senders->size());
  // The identity has the same form as CallJoin's, user id ":" device id. The keys are moved out,
  // so senders must not be used afterwards.
  for (auto& s : *senders) out.keys.push_back(CallKey{s.user_id + ":" + s.device_id, std::move(s.key)});
  co_return std::optional<CallKeys>{std::move(out)};
}

Task<Result<CallKeys>> call_media_keys(ChatCore& core, const Uuid& conversation_id, const Uuid& call_id) {
  auto slot = co_await open_engine(*core.client);
  if (!slot) co_return std::unexpected(std::move(slot.error()));
  auto keys = co_await engine_call_keys(std::move(*slot), conversation_id, call_id);
  if (!keys) co_return std::unexpected(std::move(keys.error()));
  if (!*keys) co_return std::unexpected(ClientError::code(codes::call_e2e_not_ready));
  co_return std::move(**keys);
}

Task<Result<std::string>> call_keys_for_joined(ChatCore& core, const Uuid& call_id) {
  auto joined = core.calls.copy_joined_call();
  // The command answers for the joined call alone; another id is refused before the worker is
  // woken.
  if (!joined || joined->call_id != call_id) co_return std::unexpected(ClientError::wrong_state());
  wake_e2e_worker(&core);
  auto keys = co_await call_media_keys(core, joined->conversation_id, call_id);
  if (!keys) co_return std::unexpected(std::move(keys.error()));
  // Once recorded, this epoch is no news to refresh_call_keys.
  core.calls.set_joined_call_epoch_if(call_id, keys->epoch);
  co_return call_keys_json(*keys);
}

Task<void> refresh_call_keys(ChatCore& core) {
  auto joined = core.calls.copy_joined_call();
  if (!joined) co_return;
  auto keys = co_await call_media_keys(core, joined->conversation_id, joined->call_id);
  if (!keys) {
    logging::logger(kCallsTarget)->info("call keys not refreshed code={}", client_error_code(keys.error()));
    co_return;
  }
  // No event while the epoch is the one already handed over.
  if (keys->epoch == joined->epoch) co_return;
  // Deriving the keys may take a while; when another call is joined by then, or none, these keys
  // are dropped.
  if (!core.calls.set_joined_call_epoch_if(joined->call_id, keys->epoch)) co_return;
  // Only the call window subscribes to this kind; the text never reaches a log.
  emit_event(core.chat_parts().out, events::CallKeys{events::RecordJson{call_keys_json(*keys)}});
}

}  // namespace murmelo::core
