#pragma once
// The chats' scheduled messages: the kept lists (only records that can still change,
// ordered by their send time), their load, the merge of one changed record, and the
// commands that edit, reschedule, send at once and cancel one.
//
// Threading: tasks on the runtime; each change of a kept list and its publication
// happen under one holding of the chat-state lock; none is held across a request.

#include <string>
#include <string_view>

#include "api/client_error.h"
#include "api/http_client.h"
#include "chat/state/chat_parts.h"
#include "model/message.h"
#include "realtime/scheduled_message.h"

namespace murmelo::core {

// Not held and pending or failed: a record a kept list may hold.
bool keepable(const ScheduledMessage& record);

// Whether `a` is to be sent before `b`: by the instants their times name; a time that
// does not parse goes after those that do, by its text.
bool sends_before(const std::string& a, const std::string& b);

// Sends a prepared request and reads its 2xx answer as exactly one record.
Task<Result<ScheduledMessage>> send_decode_scheduled_message(HttpRequest request);
Task<Result<Message>> send_decode_message(HttpRequest request);

struct ScheduledPatch {
  std::optional<std::string> send_at;
  std::optional<std::string> body;
};
// PATCH v1/scheduled/{id}.
Task<Result<ScheduledMessage>> update_scheduled_message(const ApiContext& api, std::string_view token,
                                                        const Uuid& id, const ScheduledPatch& patch);

// GET v1/conversations/{id}/scheduled: the chat's keepable records of this chat
// replace its kept list, which is then published.
Task<Result<void>> load_scheduled_messages(ChatParts chat, const Uuid& conversation_id);

// Merges one record into its chat's kept list (a newer copy replaces, an older one is
// dropped, one that can no longer change leaves) and publishes it; a chat without a
// kept list is loaded instead. Never fails.
Task<void> refresh_scheduled_messages(ChatParts chat, ScheduledMessage record);

// Takes the record out of the kept list that holds it and publishes that list.
Task<void> remove_scheduled_message(ChatParts chat, const Uuid& id);

// Emits `conversation` when the chat's scheduled count changed, then `scheduled`.
// Call with the chat-state lock held.
void publish_scheduled_list(const ChatOutlet& out, ChatState& state, const Uuid& conversation_id);

Task<Result<void>> chat_scheduled(ChatParts chat, const Uuid& conversation_id);
// Fails with "message.too_long" over 4000 characters after trimming.
Task<Result<void>> chat_edit_scheduled(ChatParts chat, const Uuid& id, std::string_view body);
Task<Result<void>> chat_reschedule(ChatParts chat, const Uuid& id, std::string send_at);
// POST v1/scheduled/{id}/send: the record leaves its list, the message joins the chat.
Task<Result<void>> chat_send_scheduled_now(ChatParts chat, const Uuid& id);
// DELETE v1/scheduled/{id}; "scheduled.not_found" and "scheduled.already_sent" also
// drop the kept copy, and still fail.
Task<Result<void>> chat_cancel_scheduled(ChatParts chat, const Uuid& id);

}  // namespace murmelo::core
