/*
 * Asks for a verdict on a name, and changes the name. The check fetches a token and sends its
 * request itself, while the change leaves token and locking to change_me_locked. Both trim first,
 * so the name checked and the name set are formed alike.
 */
#include "chat/profile/username.h"

#include "api/send.h"
#include "chat/profile/account.h"
#include "text/unicode_text.h"

namespace murmelo::core {

Task<Result<UsernameAvailability>> check_username(SessionCore& core, std::string_view username) {
  const std::string name = unicode::trim(username);
  auto token = co_await current_token(core);
  if (!token) co_return std::unexpected(ClientError::wrong_state());
  auto request = build_api_request(clone_api_context(core.api), HttpMethod::get, "v1/me/username/available",
                                   token->view());
  token->clear();
  add_query(request, {{"name", name}});
  auto answer = co_await send_json<UsernameAvailability>(std::move(request));
  // A server error counts as contact with the service just as a success does; other failures leave
  // the time as it was.
  if (answer || answer.error().is<ClientError::Server>()) core.checked_at.store(unix_now_seconds());
  co_return answer;
}

Task<Result<AuthState>> change_username(SessionCore& core, std::string_view username) {
  json::Writer w;
  w.begin_object();
  w.key("username");
  w.string(unicode::trim(username));
  w.end_object();
  std::string body = w.take();
  co_return co_await change_me_locked(core, [&](std::string_view token) {
    HttpRequest request = build_api_request(clone_api_context(core.api), HttpMethod::put, "v1/me/username", token);
    request.body(body, "application/json");
    return request;
  });
}

}  // namespace murmelo::core
