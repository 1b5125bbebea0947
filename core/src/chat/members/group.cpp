/*
 * Creates a group in three steps: the POST, the answer applied to the chat state, then the start
 * of encryption. Only a failed POST is reported as an error, because after it the group exists on
 * the service. The body writer is separate from the sending.
 */
#include "chat/members/group.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "chat/conversation/conversation_fetch.h"
#include "json/json.h"
#include "logging/log.h"
#include "chat/members/apply.h"
#include "chat/members/encryption_tasks.h"
#include "session/session_end.h"
#include "text/unicode_text.h"

namespace murmelo::core {

void request_set_create_conversation_json(HttpRequest& request, const CreateConversationBody& body) {
  namespace bj = boost::json;
  bj::object o;
  // The kind's text as the conversation record writes it.
  o["kind"] = bj::parse(json::write_text(body.kind));
  if (body.user_id) o["user_id"] = body.user_id->to_string();
  if (body.title) o["title"] = *body.title;
  if (!body.member_ids.empty()) {
    bj::array ids;
    for (const auto& id : body.member_ids) ids.emplace_back(id.to_string());
    o["member_ids"] = std::move(ids);
  }
  request.body(bj::serialize(o), "application/json");
}

Task<Result<Uuid>> create_group_chat(ChatParts chat, std::string_view title, const std::vector<Uuid>& member_ids) {
  // A title of spaces only is trimmed to an empty one and still sent.
  CreateConversationBody body{ConversationKind::group, std::nullopt, unicode::trim(title), member_ids};
  auto conversation = co_await with_session_token(chat.session, [&](std::string_view token) {
    HttpRequest request = build_api_request(chat.session.api, HttpMethod::post, "v1/conversations", token);
    request_set_create_conversation_json(request, body);
    return send_decode_conversation(std::move(request));
  });
  if (!conversation) co_return std::unexpected(std::move(conversation.error()));
  // Copied first, since the conversation is moved away on the next line.
  const Uuid id = conversation->id;
  auto applied = co_await apply_conversation(chat, std::move(*conversation));
  if (!applied) {
    // The group exists: its details are stored and shown, and the next chat-list load
    // lists it. Reporting a failure would have the user create it twice.
    logging::logger("murmelo_core::chat")
        ->info("could not refresh the chat list after creating a group code={}", client_error_code(applied.error()));
  }
  // Runs after a failed list reload too, so the new group's encryption does not depend on it.
  co_await encrypt_new_group(chat, id);
  co_return id;
}

}  // namespace murmelo::core
