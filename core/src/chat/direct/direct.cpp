/*
 * Searches users and opens direct chats, each with one request under the session's token. Both
 * build the request inside the lambda, since it is moved into the send and each call needs a fresh
 * one.
 */
#include "chat/direct/direct.h"

#include <boost/json/object.hpp>

#include "api/send.h"
#include "chat/conversation/conversation_fetch.h"
#include "chat/members/apply.h"
#include "model/page_records.h"
#include "session/session_end.h"
#include "text/unicode_text.h"

namespace murmelo::core {

Task<Result<std::vector<User>>> users_search(ChatParts chat, std::string_view query) {
  // Kept in a local because the lambda reads it by reference while the request is awaited.
  const std::string q = unicode::trim(query);
  auto found = co_await with_session_token(chat.session, [&](std::string_view token) {
    auto request = build_api_request(chat.session.api, HttpMethod::get, "v1/users", token);
    add_query(request, {{"q", q}, {"limit", "20"}});
    return send_json<Items<User>>(std::move(request));
  });
  if (!found) co_return std::unexpected(std::move(found.error()));
  co_return std::move(found->items);
}

Task<Result<Uuid>> chat_start_dm(ChatParts chat, const Uuid& user_id) {
  auto conversation = co_await with_session_token(chat.session, [&](std::string_view token) {
    auto request = build_api_request(chat.session.api, HttpMethod::post, "v1/conversations", token);
    boost::json::object body;
    body["kind"] = "dm";
    body["user_id"] = user_id.to_string();
    set_json_body(request, body);
    return send_decode_conversation(std::move(request));
  });
  if (!conversation) co_return std::unexpected(std::move(conversation.error()));
  // The answered conversation enters the local state before its id is returned, so a caller can
  // use the id at once.
  co_return co_await apply_conversation(chat, std::move(*conversation));
}

}  // namespace murmelo::core
