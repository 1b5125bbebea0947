#pragma once
// The session-gone check of a request made under the session guard, and deleting the
// account on the service.

#include <memory>

#include "api/client_error.h"
#include "session/session_state.h"

namespace murmelo::core {

// For a failure of a request made while `held` was held since the token was copied:
// a 401 "auth.session_revoked" or "auth.unauthenticated" ends the local session
// (reason session_ended; the history key kept only for "auth.unauthenticated") and
// answers the service's error, or the error of ending it. Any other error passes
// through. Neither publishes nor releases.
Task<ClientError> end_session_if_gone(std::shared_ptr<SessionGuard> held, ClientError error);

template <class T>
Task<Result<T>> end_session_if_gone(std::shared_ptr<SessionGuard> held, Result<T> result) {
  if (result) co_return result;
  co_return std::unexpected(co_await end_session_if_gone(std::move(held), std::move(result.error())));
}

// The same check for a re-read account record (GET v1/me, PATCH v1/me).
inline Task<ClientError> end_session_if_gone_me(std::shared_ptr<SessionGuard> held, ClientError error) {
  return end_session_if_gone(std::move(held), std::move(error));
}

// POST v1/me/delete with the password, then the local session ends and the account's
// local data goes. Only while signed in ("client.wrong_state", nothing sent, otherwise).
Task<Result<AuthState>> delete_account(SessionCore& core, SecretText password);

}  // namespace murmelo::core
