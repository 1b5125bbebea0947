#pragma once
// The bodies of the encryption commands of the chat details and security settings:
// who of a chat's members is in its group here, the account's encryption devices and
// removing one, and ending a device-link approval early.

#include <optional>
#include <vector>

#include "e2e_engine/groups/joins.h"

namespace murmelo::core {

// The members' user ids in the chat's group on this device, ascending and each once;
// none when the engine is not open here or the chat has no group. Never fails.
Task<std::optional<std::vector<Uuid>>> e2e_chat_people(SessionCore& core, const Uuid& conversation_id);

Task<Result<std::vector<MyDevice>>> e2e_my_devices(SessionCore& core);
Task<Result<void>> e2e_remove_device(SessionCore& core, const Uuid& device_id);

}  // namespace murmelo::core
