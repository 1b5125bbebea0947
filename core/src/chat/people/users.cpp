/*
 * Fetches one user by id with the session's token and hands the decoded answer or the error
 * straight back, storing nothing.
 */
#include "chat/people/users.h"

#include "api/send.h"
#include "session/session_end.h"

namespace murmelo::core {

Task<Result<User>> users_get(SessionCore& session, const Uuid& user_id) {
  co_return co_await with_session_token(session, [&](std::string_view token) {
    return send_json<User>(build_api_request(clone_api_context(session.api), HttpMethod::get,
                                             "v1/users/" + user_id.to_string(), token));
  });
}

}  // namespace murmelo::core
