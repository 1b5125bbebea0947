#pragma once
// Creating a group: POST v1/conversations, the answer applied, then a best-effort
// start of its encryption.

#include <optional>
#include <string>
#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "model/conversation_parts.h"

namespace murmelo::core {

// The body of POST v1/conversations, for a group and for a direct chat. Optional keys
// are left out, never written as null.
struct CreateConversationBody {
  ConversationKind kind = ConversationKind::group;
  std::optional<Uuid> user_id;
  std::optional<std::string> title;
  std::vector<Uuid> member_ids;  // left out when empty
};

// Sets the compact JSON body, keys in the order kind, user_id, title, member_ids, and
// Content-Type "application/json" unless the request has one.
void request_set_create_conversation_json(HttpRequest& request, const CreateConversationBody& body);

// Answers the new group's id. Once the service has made the group its id is the
// answer, also when the chat-list reload after it failed (that is logged).
Task<Result<Uuid>> create_group_chat(ChatParts chat, std::string_view title, const std::vector<Uuid>& member_ids);

}  // namespace murmelo::core
