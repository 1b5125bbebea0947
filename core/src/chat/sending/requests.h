#pragma once
// The service requests of sending: the message post (plain and scheduled), the edit,
// and a reaction. Each takes the token and leaves what an error means to its caller.

#include <string>
#include <string_view>
#include <vector>

#include "api/api_context.h"
#include "api/client_error.h"
#include "chat/state/pending_message.h"
#include "events/chat_event.h"
#include "model/ids.h"
#include "model/message.h"

namespace murmelo::core {

// The message request body, keys in the service's order, left out when not due;
// `send_at` last and only for the scheduled road.
std::string message_request_body(const PendingMessage& entry, const std::vector<FileId>& uploaded_ids,
                                 bool scheduled);

// POST v1/conversations/{id}/messages: the message the service made.
Task<Result<Message>> post_message(const ApiContext& api, std::string_view token, ChatId conversation_id,
                                   std::string body);
// POST v1/conversations/{id}/scheduled: the scheduled message as the service holds it.
Task<Result<events::RecordJson>> post_scheduled_message(const ApiContext& api, std::string_view token,
                                                        ChatId conversation_id, std::string body);
// PATCH v1/messages/{id} with {"body": text}.
Task<Result<Message>> patch_message(const ApiContext& api, std::string_view token, MessageId message_id,
                                    std::string_view text);

// The emoji as one path segment: the URL path set plus "/", "\" and "%" encoded.
std::string encode_path_segment(std::string_view text);
// PUT (on) or DELETE v1/messages/{id}/reactions/{emoji}.
Task<Result<Message>> set_reaction(const ApiContext& api, std::string_view token, MessageId message_id,
                                   std::string_view emoji, bool on);

}  // namespace murmelo::core
