#include "e2e_engine/worker/events.h"

#include "chat/state/emit.h"
#include "e2e_engine/worker/ordering.h"
#include "e2e_engine/worker/worker.h"
#include "e2e_engine/files/file_message.h"
#include "e2e_engine/identity/setup.h"
#include "identity/device_identity.h"
#include "logging/log.h"
#include "session/session_end.h"

namespace murmelo::core {
namespace {

constexpr std::string_view kChatTarget = "murmelo_core::chat::e2e";

// An item this device already read, or posted itself, needs no pass.
bool already_known(EngineSlot& slot, const E2eItemData& item) {
  if (!item.conversation_id || !item.seq) return false;
  std::lock_guard lock(slot.known_seqs.mutex);
  if (auto n = slot.known_seqs.newest_read.find(*item.conversation_id);
      n != slot.known_seqs.newest_read.end() && n->second >= *item.seq)
    return true;
  auto s = slot.known_seqs.sent.find(*item.conversation_id);
  return s != slot.known_seqs.sent.end() && s->second.contains(*item.seq);
}

Task<void> wake_and_wait(Worker& worker, ChatParts chat) {
  if (auto owner = chat.owner.lock()) co_await run_e2e_wake(worker, chat);
}

}  // namespace

Task<void> replenish_key_packages(ChatParts chat) {
  SessionCore& session = chat.session;
  auto slot = co_await open_engine(session);
  if (!slot) co_return;
  auto token = co_await current_token(session);
  Result<void> result;
  if (!token) {
    result = std::unexpected(ClientError::wrong_state());
  } else {
    const ApiContext api = clone_api_context(session.api);
    {
      auto guard = co_await lock_engine(*slot);
      OpenEngine* engine = guard.engine();
      if (!engine) result = std::unexpected(ClientError::wrong_state());
      else if (e2e::identity::load_own_identity(engine->store)) result = co_await top_up_key_packages(api, token->view(), *engine);
    }
    co_await after_session_answer(session, token->view(), result ? nullptr : &result.error());
  }
  if (!result) logging::logger(kChatTarget)->info("key packages not topped up code={}", client_error_code(result.error()));
}

namespace {

// Another computer joined the account: told to the user, never for this one.
Task<void> device_added(ChatParts chat, const E2eDeviceData& data) {
  auto slot = co_await open_engine(chat.session);
  if (!slot || !data.device_id) co_return;
  std::optional<Uuid> own;
  {
    auto guard = co_await lock_engine(*slot);
    if (OpenEngine* engine = guard.engine(); engine && !engine->device.is_nil()) own = engine->device;
  }
  if (own && *own != *data.device_id) emit_event(chat.out, events::ComputerAdded{*data.device_id});
}

}  // namespace

// An encrypted message waits for the pass that reads it: the message is shown, and
// announced, as its decrypted copy. An item of a chat waits the same way, so that the
// chat's next events (a change of members starts the chat's member task) find what it
// carried applied. The realtime loop holds both aside for that wait and reads on. A
// welcome only wakes the worker; its pass applies what it reads in inbox order.
Task<void> apply_engine_event(Worker& worker, ChatParts chat, const RealtimeEvent& event) {
  if (const auto* created = std::get_if<MessageCreated>(&event)) {
    auto slot = co_await open_engine(chat.session);
    if (slot && already_known(**slot, E2eItemData{created->data.conversation_id, created->data.seq})) co_return;
    co_await wake_and_wait(worker, chat);
  } else if (const auto* item = std::get_if<E2eItem>(&event)) {
    auto slot = co_await open_engine(chat.session);
    if (slot && already_known(**slot, item->data)) co_return;
    if (item->data.conversation_id) co_await wake_and_wait(worker, chat);
    else wake_e2e_worker_task(worker, chat);
  } else if (std::holds_alternative<E2eKeyPackagesLow>(event)) {
    co_await replenish_key_packages(chat);
  } else if (const auto* added = std::get_if<E2eDeviceAdded>(&event)) {
    co_await device_added(chat, added->data);
  } else if (std::holds_alternative<E2eDeviceRemoved>(event)) {
    // The removed computer leaves every encrypted chat's group.
    if (auto owner = chat.owner.lock()) co_await order_encrypted_chats(worker.state, chat);
  }
}

}  // namespace murmelo::core
