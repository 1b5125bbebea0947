/*
 * Completes a sign-up and signs the new account in. The slot's token is copied first, then the
 * session lock is taken and held across the request, so the state checked at the start still
 * applies when the answer is established. The slot is changed only at the end, once the outcome is
 * known.
 */
#include "account/signup.h"

#include "session/authorized.h"
#include "text/unicode_text.h"
#include "account/password.h"
#include "auth/establish.h"
#include "auth/login.h"

namespace murmelo::core {

namespace {
constexpr std::string_view kTokenInvalid = codes::signup_token_invalid;
}

Task<Result<AuthState>> signup_complete(SessionCore& core, SignupTokenSlot& slot, std::string_view username,
                                        std::string_view display_name, SecretText password, Locale locale) {
  // Without a token the call fails before it waits for the session lock.
  std::optional<SecretText> token = slot.copy();
  if (!token) co_return std::unexpected(ClientError::wrong_state());

  // Shared, because establishing the session needs the same guard while this function still uses
  // it.
  auto held = std::make_shared<SessionGuard>(co_await lock_session(core));
  SessionGuard& guard = *held;
  if (guard->state.kind != AuthKind::signed_out && guard->state.kind != AuthKind::needs_code)
    co_return std::unexpected(ClientError::wrong_state());
  // A sign-in waiting for its code is given up here, before the request; a failed sign-up does not
  // bring it back.
  guard->pending_sign_in.reset();

  const DeviceDescriptor device = device_descriptor(core.device);
  json::Writer w;
  w.begin_object();
  w.key("signup_token");
  w.string(token->view());
  w.key("username");
  w.string(unicode::lower(unicode::trim(username)));
  w.key("display_name");
  w.string(unicode::trim(display_name));
  w.key("password");
  w.string(password.view());
  w.key("locale");
  w.string(locale_text(locale));
  w.key("accept_terms");
  w.boolean(true);
  write_device_object(w, device);
  w.end_object();
  // The body holds the token now, so this copy need not live through the request.
  token.reset();
  ApiCall call{HttpMethod::post, "v1/signup/complete", JsonBody(w.take())};

  auto answer = co_await read_login_response(make_api_request(core.api, call, std::nullopt));
  Result<AuthState> result = std::unexpected(ClientError::wrong_state());
  if (answer) {
    result = co_await establish_session(std::move(password), std::move(*answer), held);
  } else {
    result = std::unexpected(std::move(answer.error()));
  }
  guard.release();
  // Whatever token is stored now goes: this completion used it or the service refused it.
  if (result || client_error_code(result.error()) == kTokenInvalid) slot.clear();
  co_return result;
}

}  // namespace murmelo::core
