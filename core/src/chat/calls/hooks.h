#pragma once
// What calls need of the chat's group: the group bound to the chat, and starting
// encryption in it.

#include <optional>
#include <vector>

#include "api/client_error.h"
#include "client/core_client.h"
#include "e2e_error/e2e_error.h"
#include "e2e_engine/identity/hooks.h"

namespace murmelo::core {

// The MLS group id bound to a chat on this computer, none when it has no group.
e2e::E2eResult<std::optional<std::vector<std::uint8_t>>> group_for_chat(OpenEngine& engine,
                                                                        const Uuid& conversation_id);

// Starts end-to-end encryption in a chat.
Task<Result<void>> start_chat_encryption(ChatCore& core, const Uuid& conversation_id);

}  // namespace murmelo::core
