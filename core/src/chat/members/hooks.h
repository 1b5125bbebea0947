#pragma once
// What membership changes need of the e2e engine: its follow-ups. Each is the least
// that lets these commands work until the engine lands.

#include <cstdint>
#include <functional>

#include "api/client_error.h"
#include "chat/conversation/refresh.h"
#include "chat/forget/forget.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// Starts the chat's encryption task (bring the group's devices in line with the
// members); returns at once. `flag` 1 after a member was removed.
void spawn_chat_e2e_task(ChatParts chat, const Uuid& conversation_id, std::uint8_t flag);

// Best-effort start of encryption for a new group. Never fails.
Task<void> encrypt_new_group(ChatParts chat, const Uuid& conversation_id);

// The engine's side of both, installed once before the core starts (the engine sits
// above membership); an empty member keeps the least body.
struct MembershipE2e {
  std::function<void(ChatParts, const Uuid&, std::uint8_t)> spawn_chat_e2e_task;
  std::function<Task<void>(ChatParts, const Uuid&)> encrypt_new_group;
};
void install_membership_e2e(MembershipE2e hooks);

}  // namespace murmelo::core
