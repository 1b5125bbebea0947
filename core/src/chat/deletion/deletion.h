#pragma once
// Ending and emptying chats and removing messages: deleting a group for everyone,
// clearing a chat's history, wiping what this computer keeps of a deleted chat,
// hiding messages for the user alone, and deleting messages for everyone.
//
// Threading: tasks on the runtime; lists go to the service in batches of at most 100,
// each applied locally before the next is sent; no lock is held across a request.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "json/json.h"

namespace murmelo::core {

struct DeleteOutcome {
  Uuid id;
  bool deleted = false;
  std::optional<std::string> code;
};
constexpr auto json_record(json::Tag<DeleteOutcome>) {
  return json::record("DeleteOutcome", json::required("id", &DeleteOutcome::id),
                      json::required("deleted", &DeleteOutcome::deleted),
                      json::optional("code", &DeleteOutcome::code).omit_when_none());
}

// DELETE v1/conversations/{id}; then the chat's local history is wiped for good and
// the chat forgotten.
Task<Result<void>> chat_delete_group(ChatParts chat, const Uuid& conversation_id);

// POST v1/conversations/{id}/clear {"for_both"}; the answered cleared_seq is applied.
Task<Result<void>> chat_clear(ChatParts chat, const Uuid& conversation_id, bool for_both);

// Marks the chat's local encrypted history cleared for good, so no later copy of its
// messages is stored. Never fails.
Task<void> clear_deleted_chat_data(ChatParts chat, const Uuid& conversation_id);

// POST v1/conversations/{id}/messages/hide per batch; the ids the service answered as
// hidden (of those sent) leave the chat locally. A failed batch stops the command.
Task<Result<void>> chat_hide_messages(ChatParts chat, const Uuid& conversation_id, std::vector<Uuid> ids);

// Deletes for everyone: in an encrypted chat the own messages by encrypted control
// messages, one at a time; the rest by POST v1/conversations/{id}/messages/delete per
// batch. Answers one outcome per message (encrypted road first). When a batch fails
// after others succeeded, their outcomes are kept and the ids left carry the failure's
// code; a failure before any outcome is the command's error.
Task<Result<std::vector<DeleteOutcome>>> chat_delete_many(ChatParts chat, const Uuid& conversation_id,
                                                          std::vector<Uuid> ids);

// Deletes one message for everyone (DELETE v1/messages/{id}, or the encrypted road for
// an own message of an encrypted chat).
Task<Result<void>> chat_delete(ChatParts chat, const Uuid& message_id);

// DELETE v1/messages/{id}; the caller applies the session rule.
Task<Result<void>> delete_message_api(const ApiContext& api, std::string_view token, const Uuid& message_id);

}  // namespace murmelo::core
