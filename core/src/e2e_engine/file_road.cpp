/*
 * Implements the file-related part of the engine port by forwarding to the encrypted file queue
 * and the body sender. The journal look-up does its own work: it opens the engine, takes its lock
 * and reads the outbox.
 */
#include <spdlog/spdlog.h>

#include "e2e_engine/port.h"
#include "e2e_engine/road.h"
#include "e2e_engine/files/file_message.h"
#include "e2e_engine/files/hooks.h"
#include "groups/groups.h"

namespace murmelo::core {
namespace {

Task<Result<bool>> journaled(ChatParts chat, const Uuid& client_msg_id) {
  auto slot = co_await open_engine(chat.session);
  if (!slot) co_return std::unexpected(std::move(slot.error()));
  auto guard = co_await lock_engine(*slot);
  OpenEngine* engine = guard.engine();
  // The slot can be without an engine once the lock is held, so this is checked after locking, not
  // before.
  if (!engine) co_return std::unexpected(ClientError::wrong_state());
  auto stored = e2e::groups::outbox_plaintext(engine->store, client_msg_id.to_string());
  if (!stored) co_return std::unexpected(app_error_from_e2e(stored.error()));
  // Only the presence of the stored plaintext is reported; its content stays here.
  co_return stored->has_value();
}

}  // namespace

Task<Result<void>> EnginePort::send_files(ChatParts chat, EncryptedFileMessage message) {
  return queue_encrypted_file_message(chat, std::move(message));
}
Task<Result<bool>> EnginePort::journaled_send_exists(ChatParts chat, const Uuid& client_msg_id) {
  return journaled(chat, client_msg_id);
}
Task<Result<void>> EnginePort::post_file_body(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id,
                                              std::optional<e2e::payload::Body> body) {
  return send_file_body(chat, conversation_id, client_msg_id, std::move(body));
}
// The chat is not consulted: the list comes from a queue call that takes no arguments.
std::vector<Uuid> EnginePort::queued_sends(ChatParts) { return queued_encrypted_file_messages(); }
void EnginePort::cancel_queued_sends() {
  stop_all_encrypted_file_messages();
  // The account's new groups that still await their start end with it.
  std::lock_guard lock(awaited_mutex_);
  awaited_.clear();
}

}  // namespace murmelo::core
