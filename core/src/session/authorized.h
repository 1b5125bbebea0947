#pragma once
// One request with the session token: the token copied under the session lock, the
// answer read as a record (or success only), then the session's rule after an answer
// (with_session_token): a session-gone 401 ends the session, every other answer of
// the service refreshes the last-contact time.

#include <optional>
#include <string>
#include <string_view>

#include "api/api_context.h"
#include "api/send.h"
#include "json/json.h"
#include "session/secret_text.h"
#include "session/session_end.h"

namespace murmelo::core {

// A request body of JSON text; its bytes are zeroed when it goes (it may hold a password).
class JsonBody {
 public:
  JsonBody() = default;
  explicit JsonBody(std::string text) : text_(std::move(text)) {}
  JsonBody(JsonBody&& other) noexcept : text_(std::move(other.text_)) { wipe_string(other.text_); }
  JsonBody& operator=(JsonBody&&) = delete;
  JsonBody(const JsonBody&) = delete;
  ~JsonBody() { wipe_string(text_); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

struct ApiCall {
  HttpMethod method = HttpMethod::get;
  std::string path;  // joined below the base by api_url
  std::optional<JsonBody> body;
};

HttpRequest make_api_request(const ApiContext& api, const ApiCall& call, std::optional<std::string_view> token);

// Reads a 2xx answer as exactly one JSON value of T; "client.protocol" otherwise.
template <class T>
Task<Result<T>> send_read(HttpRequest request, json::Rules rules) {
  co_return co_await send_json(std::move(request), [rules](std::string_view text) -> std::optional<T> {
    auto record = json::read_text<T>(text, rules);
    if (!record) return std::nullopt;
    return std::move(*record);
  });
}

template <class T>
Task<Result<T>> authorized_read(SessionCore& core, ApiCall call, json::Rules rules = json::Rules::service) {
  co_return co_await with_session_token(
      core, [&](std::string_view token) { return send_read<T>(make_api_request(core.api, call, token), rules); });
}

Task<Result<void>> authorized_send(SessionCore& core, ApiCall call);

}  // namespace murmelo::core
