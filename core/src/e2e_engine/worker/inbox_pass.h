#pragma once
// The inbox pass: the encrypted inbox read page by page, Welcomes joined, rosters kept
// in step with their chats, items applied in order, their decrypted messages handed to
// the local history, and what is finished acknowledged. A poison item or Welcome is
// recorded as refused and acknowledged; only a failure that may pass ends a pass.

#include "e2e_engine/groups/joins.h"
#include "e2e_engine/groups/stored_messages.h"

namespace murmelo::core {

Task<InboxPass> run_inbox_pass(SessionCore& core, EngineGuard& guard, std::string_view token);

// Records a read of the chat's missed commits that failed or was answered wrongly.
// True: the chat waits (its items held, its sends with them) until its next read may
// be tried; false: the service answered wrongly again and again, and the group is
// joined again.
bool note_failed_commit_read(OpenEngine& engine, const Uuid& chat, const Result<MissedCommits>& caught);
// Whether a read of the missed commits failed here (the local store, or the engine
// gone) rather than at the service: the caller's failure, never counted as an answer.
bool failed_here(const Result<MissedCommits>& caught);

}  // namespace murmelo::core
