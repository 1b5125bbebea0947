/*
 * Looks up one journaled send in the engine's stored outbox, under the engine lock.
 */
#include "e2e_engine/road/road.h"

#include "groups/group_store.h"

namespace murmelo::core {

Task<Result<bool>> journaled_in_outbox(ChatParts chat, const Uuid& client_msg_id) {
  auto slot = co_await open_engine(chat.session);
  if (!slot) co_return std::unexpected(std::move(slot.error()));
  auto guard = co_await lock_engine(*slot);
  OpenEngine* engine = guard.engine();
  if (!engine) co_return std::unexpected(ClientError::wrong_state());
  auto stored = e2e::groups::outbox_plaintext(engine->store, client_msg_id.to_string());
  if (!stored) co_return std::unexpected(app_error_from_e2e(stored.error()));
  // Absence is not a failure: a store that was read but lacks the message gives false, while an
  // engine that did not open or a failed read gives an error.
  co_return stored->has_value();
}

}  // namespace murmelo::core
