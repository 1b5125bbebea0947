/*
 * Lists and revokes the account's sessions through the authorized request helpers, whose errors
 * reach the caller unchanged, and writes a list as JSON text.
 */
#include "account/sessions.h"

#include "session/authorized.h"

namespace murmelo::core {

Task<Result<std::vector<Session>>> list_sessions(SessionCore& core) {
  ApiCall call{HttpMethod::get, "v1/auth/sessions", {}};
  auto list = co_await authorized_read<Items<Session>>(core, std::move(call), json::Rules::stored);
  if (!list) co_return std::unexpected(std::move(list.error()));
  // Only the items leave the page record; the rest of it is dropped here.
  co_return std::move(list->items);
}

Task<Result<void>> revoke_session(SessionCore& core, const Uuid& session_id) {
  ApiCall call{HttpMethod::del, "v1/auth/sessions/" + session_id.to_string(), {}};
  co_return co_await authorized_send(core, std::move(call));
}

std::string write_sessions_json(const std::vector<Session>& sessions) { return json::write_text(sessions); }

}  // namespace murmelo::core
