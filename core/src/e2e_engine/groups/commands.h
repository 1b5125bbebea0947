#pragma once
// The bodies of the encryption commands of the chat details and security settings:
// who of a chat's members is in its group here, whether a person can be written to
// encrypted, the account's encryption devices and
// removing one, and ending a device-link approval early.

#include <optional>
#include <vector>

#include "e2e_engine/groups/joins.h"

namespace murmelo::core {

// The members' user ids in the chat's group on this device, ascending and each once;
// none when the engine is not open here or the chat has no group. Never fails.
Task<std::optional<std::vector<Uuid>>> e2e_chat_people(SessionCore& core, const Uuid& conversation_id);

// Whether encrypted messages can reach the person: their key directory lists an account
// key and a device. Reads only (nothing is pinned or claimed); the lookup's failure is
// the answer's.
Task<Result<bool>> e2e_person_ready(SessionCore& core, const Uuid& user_id);

Task<Result<std::vector<MyDevice>>> e2e_my_devices(SessionCore& core);
Task<Result<void>> e2e_remove_device(SessionCore& core, const Uuid& device_id);

}  // namespace murmelo::core
