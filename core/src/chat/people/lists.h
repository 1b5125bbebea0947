#pragma once
// The blocked list and the contact list: loaded whole from the service into the chat
// state (never into the local copy), announced as `blocks` and `contacts`, and changed
// on the service one person at a time, after which the list is loaded again.
//
// Overlapping loads (a command's, a reconnection's, a realtime notice's) are settled
// by a counter per list: each load raises it when it starts and stores its answer only
// when the counter still holds its value, so the load that started last wins.

#include <optional>
#include <string>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// GET v1/me/blocks: stores the list and emits `blocks`. "client.wrong_state" without
// a session; "client.protocol" for an answer that is not the list; the stored list
// stays as it was on any failure. An outdated answer is dropped and still succeeds.
Task<Result<void>> refresh_blocked_list(ChatParts chat);

// GET v1/me/contacts: the same for the contact list and `contacts`.
Task<Result<void>> refresh_contacts(ChatParts chat);

// Forgets locally every pending message request that `user` made to this account.
Task<void> forget_requests_from(ChatParts chat, const Uuid& user);

// PUT v1/me/blocks/{id}, then forget_requests_from and refresh_blocked_list; a failed
// reload fails the call although the block stands.
Task<Result<void>> block_person(ChatParts chat, const Uuid& user);
// DELETE v1/me/blocks/{id}, then refresh_blocked_list.
Task<Result<void>> unblock_person(ChatParts chat, const Uuid& user);

// PUT (add) or DELETE v1/me/contacts/{id}, then refresh_contacts.
Task<Result<void>> change_contact(ChatParts chat, const Uuid& user, bool add);

// The stored lists as JSON arrays, "null" before the first accepted load.
Task<std::string> blocked_list_json(ChatParts chat);
Task<std::string> contact_list_json(ChatParts chat);

}  // namespace murmelo::core
