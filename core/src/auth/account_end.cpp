/*
 * Ends the local session when the service says it is gone, or after the service has deleted the
 * account. Both paths work under one held SessionGuard, so the token that was sent and the session
 * being ended belong together.
 */
#include "auth/account_end.h"

#include "api/send.h"
#include "session/session_end.h"

namespace murmelo::core {

Task<ClientError> end_session_if_gone(std::shared_ptr<SessionGuard> held, ClientError error) {
  if (!is_session_gone_error(error)) co_return error;
  const auto* server = error.get<ClientError::Server>();
  const Revoked why = server->code == codes::auth_session_revoked ? Revoked::revoked : Revoked::unauthenticated;
  auto ended = co_await end_local_session_held(std::move(held), SignOutReason::session_ended, why, false);
  if (!ended) co_return std::move(ended.error());
  co_return error;
}

Task<Result<AuthState>> delete_account(SessionCore& core, SecretText password) {
  auto held = std::make_shared<SessionGuard>(co_await lock_session(core));
  SessionGuard& guard = *held;
  // must_change_password is refused too, even with a token present.
  if (guard->state.kind != AuthKind::signed_in || !guard->token) {
    password.clear();
    co_return std::unexpected(ClientError::wrong_state());
  }
  SecretText token = guard->token->copy();
  std::string body;
  body.reserve(password.size() * 6 + 32);
  json::Writer w(std::move(body));
  w.begin_object();
  w.key("password");
  w.string(password.view());
  w.end_object();
  password.clear();
  HttpRequest request = build_api_request(clone_api_context(core.api), HttpMethod::post, "v1/me/delete", token.view());
  request.body(w.take(), "application/json");
  auto sent = co_await send_expect_success(std::move(request));
  token.clear();
  if (!sent) co_return std::unexpected(co_await end_session_if_gone(held, std::move(sent.error())));
  // Reached only after a 2xx, so an error from here means the service accepted the deletion but
  // ending the session locally failed.
  auto ended = co_await end_local_session_held(held, std::nullopt, Revoked::revoked, true);
  if (!ended) co_return std::unexpected(std::move(ended.error()));
  co_return guard->state;
}

}  // namespace murmelo::core
