/*
 * Turns a custom status into a request on the account and hands its builder to change_me_locked,
 * which supplies the token. Whether `body` holds text decides both the method and the presence of
 * a request body, so the two cannot disagree.
 */
#include "chat/profile/status.h"

#include "api/send.h"
#include "chat/profile/account.h"
#include "result/try.h"

namespace murmelo::core {

json::Result<std::optional<CustomStatus>> read_status_argument(const boost::json::value& value) {
  if (value.is_null()) return std::optional<CustomStatus>{};
  VY_TRY(auto status, json::read_value<CustomStatus>(value, json::Rules::stored));
  return std::optional<CustomStatus>{std::move(status)};
}

Task<Result<AuthState>> set_custom_status(SessionCore& core, std::optional<CustomStatus> status) {
  std::optional<std::string> body;
  if (status) body = json::write_text(*status);
  co_return co_await change_me_locked(core, [&](std::string_view token) {
    HttpRequest request = build_api_request(clone_api_context(core.api), body ? HttpMethod::put : HttpMethod::del,
                                            "v1/me/status", token);
    // `body` is copied, not moved, so the builder gives the same request if it is called again.
    if (body) request.body(*body, "application/json");
    return request;
  });
}

}  // namespace murmelo::core
