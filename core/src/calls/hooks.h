#pragma once
// Operations of the MLS groups per chat that calls need, built by that feature. Each
// has the least body that lets calls run; the groups feature replaces these bodies.

#include <optional>
#include <vector>

#include "api/client_error.h"
#include "client/core_client.h"
#include "e2e_error/e2e_error.h"
#include "e2e_identity/hooks.h"

namespace murmelo::core {

// The MLS group id of a chat on this computer, none when it has no group. Here: the
// chat id's 16 bytes, when a group is stored under them.
e2e::E2eResult<std::optional<std::vector<std::uint8_t>>> group_for_chat(OpenEngine& engine,
                                                                        const Uuid& conversation_id);

// Starts end-to-end encryption in a chat. Here: not available, "client.unsupported".
Task<Result<void>> start_chat_encryption(ChatCore& core, const Uuid& conversation_id);

}  // namespace murmelo::core
