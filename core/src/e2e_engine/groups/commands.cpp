/*
 * Answers the encryption questions of the chat details and security settings. The list of people
 * in a chat's group is read through this device's engine, while the other commands ask the
 * service, each through with_session_token so that the call runs with the session's token.
 */
#include "e2e_engine/groups/commands.h"

#include <algorithm>

#include "e2e_engine/groups/stored_messages.h"
#include "e2e_engine/identity/api_e2e.h"
#include "session/session_end.h"

namespace murmelo::core {

Task<std::optional<std::vector<Uuid>>> e2e_chat_people(SessionCore& core, const Uuid& conversation_id) {
  std::shared_ptr<EngineSlot> slot;
  {
    // Held just long enough to copy the pointer, not across the await below. The slot ends up null
    // when no engine of this type is set.
    std::lock_guard lock(core.local_session_lock);
    slot = std::dynamic_pointer_cast<EngineSlot>(core.e2e_engine);
  }
  auto pairs = co_await chat_group_identities(slot, conversation_id);
  if (!pairs) co_return std::nullopt;
  std::vector<Uuid> users;
  for (const auto& [user, device] : *pairs) users.push_back(user);
  // The pairs are per device, so a user with two devices appears twice. unique drops only
  // neighbours, hence the sort: B, A, B becomes A, B, B and then A, B.
  std::ranges::sort(users, [](const Uuid& a, const Uuid& b) { return a.bytes() < b.bytes(); });
  users.erase(std::unique(users.begin(), users.end()), users.end());
  co_return users;
}

Task<Result<bool>> e2e_person_ready(SessionCore& core, const Uuid& user_id) {
  const ApiContext api = core.api;
  auto dir = co_await with_session_token(core, [&](std::string_view token) { return fetch_directory(api, token, user_id); });
  if (!dir) co_return std::unexpected(std::move(dir.error()));
  co_return dir->account_key.has_value() && !dir->devices.empty();
}

Task<Result<std::vector<MyDevice>>> e2e_my_devices(SessionCore& core) {
  const ApiContext api = core.api;
  co_return co_await with_session_token(core, [&](std::string_view token) { return fetch_my_devices(api, token); });
}

Task<Result<void>> e2e_remove_device(SessionCore& core, const Uuid& device_id) {
  const ApiContext api = core.api;
  co_return co_await with_session_token(core,
                                        [&](std::string_view token) { return delete_e2e_device(api, token, device_id); });
}

}  // namespace murmelo::core
