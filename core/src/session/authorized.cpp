/*
 * Builds API requests and sends those that expect no record back, with the session token supplied
 * by with_session_token.
 */
#include "session/authorized.h"

namespace murmelo::core {

HttpRequest make_api_request(const ApiContext& api, const ApiCall& call, std::optional<std::string_view> token) {
  HttpRequest request = build_api_request(api, call.method, call.path, token);
  if (call.body) request.body(call.body->text(), "application/json");
  return request;
}

// Taking the call by value keeps it in the coroutine frame while the lambda refers to it.
Task<Result<void>> authorized_send(SessionCore& core, ApiCall call) {
  co_return co_await with_session_token(
      core, [&](std::string_view token) { return send_expect_success(make_api_request(core.api, call, token)); });
}

}  // namespace murmelo::core
