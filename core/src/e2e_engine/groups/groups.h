#pragma once
// A chat's group as the core runs it against the service: starting encryption in a
// chat, posting a journaled start or commit and settling the group by the answer, and
// sending one encrypted message through its journal. Every operation that touches
// e2e.db runs under the engine lock, held across its requests.

#include <optional>

#include "chat/state/chat_parts.h"
#include "e2e_engine/groups/api_groups.h"
#include "e2e_engine/groups/hooks.h"
#include "e2e_engine/identity/hooks.h"
#include "groups/groups.h"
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

// Encrypts, journals and posts one message, then applies it as this device's own
// copy. The local message's id; none when the service took the message but named no
// message id: the send is unconfirmed and its journal row stays. `answer`, when given,
// gets the service's answer once it took the message. On "e2e.epoch_conflict" the
// inbox is read and the post tried again; on a second one the chat's group is joined
// again and the post tried a last time. `read`, when given, gets what the inbox read
// stored, for the caller to show.
Task<Result<std::optional<Uuid>>> send_encrypted_message(SessionCore& core, EngineSlot& slot, EngineGuard& guard,
                                                         std::string_view token, const Uuid& chat_id,
                                                         const Uuid& client_msg_id, const GroupBytes& group_id,
                                                         const GroupBytes& plaintext,
                                                         const e2e::payload::Body& body, Posted* answer = nullptr,
                                                         InboxPassResult* read = nullptr);

// The body of POST e2e/messages for a payload.
MessagePost message_post_for(const GroupBytes& ciphertext, const Uuid& client_msg_id, const e2e::payload::Body& body);

}  // namespace murmelo::core
