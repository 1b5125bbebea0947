#pragma once
// Ending a session: the user's sign-out, the service's refusal of the token, and the
// rule every request made with the session token follows after its answer; plus the
// refresh of the signed-in account.

#include <memory>
#include <optional>
#include <string_view>

#include "api/client_error.h"
#include "session/end_local_session.h"
#include "session/session_state.h"

namespace murmelo::core {

// POST v1/auth/logout.
Task<Result<void>> post_logout(const ApiContext& api, std::string_view token);
// DELETE v1/e2e/devices/{id}: takes this computer out of the account's encryption.
Task<Result<void>> delete_e2e_device(const ApiContext& api, std::string_view token, const Uuid& device);

// end_local_session on the blocking pool, with the guard held until it is done (also
// when the awaiting coroutine is abandoned).
Task<Result<void>> end_local_session_held(std::shared_ptr<SessionGuard> held, std::optional<SignOutReason> reason,
                                          Revoked revoked, bool erase, std::vector<Uuid>* wipe_later = nullptr);

// Signs out at the user's request; the service is told on a best-effort basis. Fails
// only when the final credential-store step fails (the session is signed out anyway).
Task<Result<AuthState>> sign_out(SessionCore& core, bool erase);

// Ends the session after the service refused `failed_token`, when it is still current.
Task<void> end_session(SessionCore& core, std::string_view failed_token, Revoked revoked);

// The rule after an answer to a request sent with `token`: an answer of the service
// refreshes checked_at; "auth.session_revoked"/"auth.unauthenticated" with 401 ends
// the session (when the token is still current); other failures change nothing.
Task<void> after_session_answer(SessionCore& core, std::string_view token, const ClientError* error);

// Sends with the current token: "client.wrong_state" without one, then the rule above.
// `send(token)` returns Task<Result<T>>.
template <class Send>
auto with_session_token(SessionCore& core, Send send) -> decltype(send(std::string_view{})) {
  auto token = co_await current_token(core);
  if (!token) co_return std::unexpected(ClientError::wrong_state());
  auto result = co_await send(token->view());
  co_await after_session_answer(core, token->view(), result ? nullptr : &result.error());
  co_return result;
}

// Reads the account again; stores it when still signed in. Reports nothing.
Task<void> refresh_me(SessionCore& core);

}  // namespace murmelo::core
