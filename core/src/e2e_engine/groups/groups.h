#pragma once
// A chat's group as the core runs it against the service: starting encryption in a
// chat, posting a journaled start or commit and settling the group by the answer, and
// sending one encrypted message through its journal. Every operation that touches
// e2e.db runs under the engine lock, held across its requests.

#include <optional>

#include "chat/state/chat_parts.h"
#include "e2e_engine/groups/api_groups.h"
#include "e2e_engine/groups/stored_messages.h"
#include "e2e_engine/identity/engine_slot.h"
#include "groups/group_store.h"
#include "payload/payload.h"

namespace murmelo::core {

// Creates the chat's group with the members' devices, binds it and announces it.
Task<Result<void>> start_chat_encryption(ChatParts chat, const Uuid& conversation_id);

// Posts a journaled start and settles the group: accepted, merged; refused by the
// service, discarded; anything that may pass, kept for the journal pass.
Task<Result<Accepted>> post_e2e_start(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                      const Uuid& conversation_id, const e2e::groups::JournaledCommit& bundle);
// Posts a journaled commit: accepted, merged; refused ("e2e.epoch_conflict", 4xx but
// 429), dropped; anything else, kept.
Task<Result<Accepted>> post_commit(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                   const e2e::groups::JournaledCommit& commit, const Uuid& conversation_id);
// What the journal pass does with one row: an accepted one is only merged here, a
// start is posted as a start, anything else as a commit.
Task<Result<void>> settle_journaled_commit(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                           const e2e::groups::JournaledCommit& row);

// The body of POST e2e/messages for a payload.
MessagePost message_post_for(const GroupBytes& ciphertext, const Uuid& client_msg_id, const e2e::payload::Body& body);

}  // namespace murmelo::core
