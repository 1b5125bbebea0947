/*
 * Asks the encryption library for a group's stored chat, keeping a failed lookup, a group bound to
 * none and a found id apart.
 */
#include "e2e_engine/identity/group_chat.h"

#include "e2e_engine/identity/engine_slot.h"

namespace murmelo::core {

Result<std::optional<json::Uuid>> chat_for_group(e2e::identity::E2eStore& store, std::span<const std::uint8_t> group_id) {
  auto chat = e2e::groups::chat_for_group(store, group_id);
  if (!chat) return std::unexpected(app_error_from_e2e(chat.error()));
  if (!*chat) return std::optional<json::Uuid>{};
  return json::Uuid::parse(**chat);
}

}  // namespace murmelo::core
