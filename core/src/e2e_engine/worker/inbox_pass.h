#pragma once
// The inbox pass: the encrypted inbox read page by page, Welcomes joined, rosters kept
// in step with their chats, items applied in order, their decrypted messages handed to
// the local history, and what is finished acknowledged. A poison item or Welcome is
// recorded as refused and acknowledged; only a failure that may pass ends a pass.

#include "e2e_engine/groups/stored_messages.h"

namespace murmelo::core {

Task<InboxPass> run_inbox_pass(SessionCore& core, EngineGuard& guard, std::string_view token);

}  // namespace murmelo::core
