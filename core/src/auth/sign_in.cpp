/*
 * Takes an account from password to session, with a code step between when the service asks for
 * one. All three entry points lock the session first, so they cannot interleave. The two that send
 * requests pass the parsed answer and the held guard to establish_session. A pending sign-in links
 * the steps: sign_in_code consumes it and cancel_code drops it.
 */
#include "auth/sign_in.h"

#include "auth/establish.h"
#include "text/unicode_text.h"
#include "api/send.h"

namespace murmelo::core {

namespace {

HttpRequest json_post(const ApiContext& api, std::string_view path, const SecretText& body) {
  HttpRequest request = build_api_request(api, HttpMethod::post, path, std::nullopt);
  request.body(std::string(body.view()), "application/json");
  return request;
}

SecretText code_body(const SecretText& mfa_token, const SecretText& code) {
  std::string buffer;
  buffer.reserve((mfa_token.size() + code.size()) * 6 + 64);
  json::Writer w(std::move(buffer));
  w.begin_object();
  w.key("mfa_token");
  w.string(mfa_token.view());
  w.key("code");
  // White space goes wherever it stands, so "123 456" is sent as "123456"; the stripped copy is a
  // plain string and must be wiped by hand.
  std::string bare = unicode::remove_white_space(code.view());
  w.string(bare);
  wipe_string(bare);
  w.end_object();
  return SecretText(w.take());
}

}  // namespace

Task<Result<AuthState>> sign_in(SessionCore& core, std::string login, SecretText password) {
  auto held = std::make_shared<SessionGuard>(co_await lock_session(core));
  SessionGuard& guard = *held;
  const AuthKind kind = guard->state.kind;
  if (kind == AuthKind::must_change_password || kind == AuthKind::signed_in)
    co_return std::unexpected(ClientError::wrong_state());
  guard->pending_sign_in.reset();

  const DeviceInfo device = core.device;
  auto describe = [device] { return device_descriptor(device); };
  const DeviceDescriptor descriptor = co_await on_blocking(core, std::move(describe));
  const ApiContext api = clone_api_context(core.api);
  SecretText body = sign_in_body(login, password.view(), descriptor);
  HttpRequest request = json_post(api, "v1/auth/login", body);
  auto answer = co_await read_login_response(std::move(request));
  body.clear();
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto result = co_await establish_session(password.copy(), std::move(*answer), held);
  password.clear();
  // Releasing publishes the new state, so it is out before the caller gets the result.
  guard.release();
  co_return result;
}

Task<Result<AuthState>> sign_in_code(SessionCore& core, SecretText code) {
  auto held = std::make_shared<SessionGuard>(co_await lock_session(core));
  SessionGuard& guard = *held;
  if (!guard->pending_sign_in) co_return std::unexpected(ClientError::wrong_state());
  // Taken out of the session before anything can fail, so an exit spends it unless it is put back
  // explicitly.
  PendingSignIn pending = std::move(*guard->pending_sign_in);
  guard->pending_sign_in.reset();

  // Measured on the monotonic clock, so changing the system time does not move the limit. Past it
  // no request is sent, and the caller gets the same error code as when the service refuses the
  // token.
  const auto elapsed = core.monotonic_now() - pending.started_at;
  if (elapsed > kCodeStepLimit) {
    guard->state = AuthState::signed_out(SignOutReason::code_expired);
    co_return std::unexpected(ClientError::server(std::string(codes::auth_mfa_token_invalid), std::nullopt, 401));
  }

  const ApiContext api = clone_api_context(core.api);
  SecretText body = code_body(pending.mfa_token, code);
  code.clear();
  HttpRequest request = json_post(api, "v1/auth/login/totp", body);
  auto answer = co_await read_login_response(std::move(request));
  body.clear();
  if (!answer) {
    // server is null for an error that did not come as a server answer; that case keeps the
    // sign-in pending too, with its first started_at, so retries do not extend the limit.
    const auto* server = answer.error().get<ClientError::Server>();
    if (server && server->code == codes::auth_mfa_token_invalid) {
      guard->state = AuthState::signed_out(SignOutReason::code_expired);
    } else {
      guard->pending_sign_in = std::move(pending);  // the user may try another code
    }
    co_return std::unexpected(std::move(answer.error()));
  }
  auto result = co_await establish_session(pending.password.copy(), std::move(*answer), held);
  // A code step that cannot be finished leaves no screen waiting for a code.
  if (!result && guard->state.kind == AuthKind::needs_code) guard->state = AuthState::signed_out();
  guard.release();
  co_return result;
}

Task<AuthState> cancel_code(SessionCore& core) {
  auto guard = co_await lock_session(core);
  // In any other state this changes nothing, so a cancel that waited for the lock while the code
  // step succeeded leaves the new session alone.
  if (guard->state.kind == AuthKind::needs_code) {
    guard->pending_sign_in.reset();
    guard->state = AuthState::signed_out();
  }
  co_return guard->state;
}

}  // namespace murmelo::core
