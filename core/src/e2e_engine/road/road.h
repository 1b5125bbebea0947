#pragma once
// The encrypted road of sending: one payload encrypted for a chat's group and posted
// under the engine lock, and the sends, changes and discards that use it.

#include <optional>

#include "e2e_engine/files/file_message.h"
#include "e2e_engine/groups/api_groups.h"
#include "e2e_engine/identity/engine_handle.h"
#include "e2e_engine/identity/engine_slot.h"
#include "payload/payload.h"
#include "chat/state/encrypted_outcomes.h"
#include "chat/state/encrypted_sends.h"

namespace murmelo::core {

// What an accepted encrypted send gives back. `unconfirmed`: the service took it
// without naming it; `message_id` is then the client message id, nothing is stored
// locally yet, and the journaled copy is posted again by the worker.
struct SentPayload {
  Uuid message_id;
  Posted posted;
  e2e::payload::Payload payload;
  bool unconfirmed = false;
};

// Encrypts the body for the chat's group and posts it, holding the engine lock
// throughout. A journaled message of the same client message id is sent again as it
// was journaled, whatever `body` says. "e2e.cancelled" once the message was discarded.
// What the send's own inbox reads stored goes into `read`.
Task<Result<SentPayload>> encrypt_and_send_body(ChatParts chat, std::shared_ptr<EngineSlot> slot, std::string_view token,
                                                const Uuid& conversation_id, const Uuid& client_msg_id,
                                                std::optional<e2e::payload::Body> body, InboxPassResult& read);
// The same for a send of the engine's own: what its reads stored goes to the parts'
// outcomes, and a message taken without a name wakes the worker.
Task<Result<SentPayload>> encrypt_and_send_body(ChatParts chat, std::shared_ptr<EngineSlot> slot, std::string_view token,
                                                const Uuid& conversation_id, const Uuid& client_msg_id,
                                                std::optional<e2e::payload::Body> body);

// The body of a change, its target set; a vote's choices sorted, repeats dropped.
e2e::payload::Body change_body(const Uuid& message_id, const EncryptedChange& change);

// A file message's body sent as encrypt_and_send_body does (the journaled copy first),
// with the session's epilogue, then handed to the parts' outcomes, which show it;
// "e2e.cancelled" once it was discarded.
Task<Result<void>> send_file_body(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id,
                                  std::optional<e2e::payload::Body> body);

class AwaitedGroups;

// The sends' side of the port: encryption started where a send needs it (a new group
// that awaits its start first), a text, a poll and a change sent (each answering what
// it did, for the chat side to show), a discarded message's batch and journaled copy
// dropped.
Task<Result<void>> ensure_encrypted(EngineHandle& engine, AwaitedGroups& awaited, ChatParts chat,
                                    const Uuid& conversation_id);
Task<EncryptedSent> send_text_entry(ChatParts chat, const PendingMessage& entry);
// A new text of an encrypted chat kept before it shows as pending, without waiting for
// the engine lock, so that a computer stopped from then on sends it after its restart.
// Nothing when the engine is not open yet: the send keeps it then.
Task<void> keep_text_before_shown(ChatParts chat, const PendingMessage& entry);
Task<EncryptedSent> post_poll(ChatParts chat, const Uuid& conversation_id, std::string question,
                              std::vector<std::string> options, bool multi);
Task<EncryptedSent> post_change(ChatParts chat, const Uuid& conversation_id, const Uuid& message_id,
                                EncryptedChange change);
Task<void> drop_batch(FileSends& sends, ChatParts chat, const Uuid& client_msg_id);
Task<Result<void>> drop_journaled_copy(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id);

// Under the engine lock: whether the outbox journal holds a message with this id.
Task<Result<bool>> journaled_in_outbox(ChatParts chat, const Uuid& client_msg_id);

// Marks a discarded message in the account's engine, so a send racing the discard
// never posts it; the send that finds the mark takes it.
void note_discarded(EngineSlot& slot, const Uuid& client_msg_id);
bool was_discarded(EngineSlot& slot, const Uuid& client_msg_id);

}  // namespace murmelo::core
