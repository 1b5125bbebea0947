/*
 * Changes the password of a live session, and requests and completes a reset without one.
 * change_password holds the session lock from the token check to the last state write, through
 * both requests, and its result is the auth state it leaves behind. The forgot and reset calls
 * send no token and touch no session state.
 */
#include "account/password.h"

#include "session/authorized.h"
#include "text/unicode_text.h"
#include "auth/account_end.h"
#include "session/session_end.h"

namespace murmelo::core {

std::string_view locale_text(Locale locale) { return locale == Locale::ar ? "ar" : "en"; }

Task<Result<AuthState>> change_password(SessionCore& core, std::optional<SecretText> current, SecretText next) {
  auto held = std::make_shared<SessionGuard>(co_await lock_session(core));
  SessionGuard& guard = *held;
  // Only the token decides: the must-change-password state holds one too.
  if (!guard->token) co_return std::unexpected(ClientError::wrong_state());
  // A password given by the caller wins over the kept one; with neither, nothing is sent.
  SecretText current_password;
  if (current) {
    current_password = std::move(*current);
  } else if (guard->kept_password) {
    current_password = guard->kept_password->copy();
  } else {
    co_return std::unexpected(ClientError::wrong_state());
  }
  // This copy keeps token.view() valid through both requests, whatever becomes of the guarded
  // token.
  const SecretText token = guard->token->copy();

  json::Writer w;
  w.begin_object();
  w.key("current_password");
  w.string(current_password.view());
  w.key("new_password");
  w.string(next.view());
  w.end_object();
  // Once the body is written the separate copies are wiped, before the coroutine suspends on the
  // network.
  current_password.clear();
  next.clear();
  ApiCall call{HttpMethod::post, "v1/auth/password", JsonBody(w.take())};
  auto changed = co_await send_expect_success(make_api_request(core.api, call, token.view()));
  // A failed change returns before the kept password is dropped, so a retry can still use it if
  // the session lives on.
  if (!changed) {
    ClientError error = std::move(changed.error());
    co_return std::unexpected(co_await end_session_if_gone(held, std::move(error)));
  }
  // The kept password is the one just replaced; sending it as the current password next time would
  // be wrong.
  if (guard->kept_password) {
    guard->kept_password->clear();
    guard->kept_password.reset();
  }

  auto me = co_await fetch_me(core.api, token.view());
  if (!me) {
    ClientError error = std::move(me.error());
    if (is_session_gone_error(error))
      co_return std::unexpected(co_await end_session_if_gone_me(held, std::move(error)));
    // The password did change; without the fresh account the state keeps the one it
    // has, and since the kept password is gone, the current one is asked from now on.
    if (guard->state.kind == AuthKind::must_change_password) guard->state.needs_current = true;
    co_return guard->state;
  }
  // The fresh account decides, not the success of the change: the service may still demand another
  // one.
  if (me->must_change_password) {
    guard->state = AuthState::must_change_password(std::move(*me), true);
  } else {
    guard->state = AuthState::signed_in(std::move(*me));
  }
  co_return guard->state;
}

Task<Result<void>> password_forgot(const ApiContext& api, std::string_view email, Locale locale) {
  boost::json::object body;  // keys in ascending byte order
  // Trimmed and lower-cased as in password_reset, so both requests name the account by the same
  // text.
  body["email"] = unicode::lower(unicode::trim(email));
  body["locale"] = locale_text(locale);
  HttpRequest request = build_api_request(api, HttpMethod::post, "v1/auth/password/forgot", std::nullopt);
  set_json_body(request, body);
  co_return co_await send_expect_success(std::move(request));
}

Task<Result<void>> password_reset(const ApiContext& api, std::string_view email, std::string_view code,
                                  SecretText new_password) {
  json::Writer w;  // keys in ascending byte order: code, email, new_password
  w.begin_object();
  w.key("code");
  // Inner white space goes too, so "12 34" is sent as "1234"; the new password is sent as typed.
  w.string(unicode::remove_white_space(code));
  w.key("email");
  w.string(unicode::lower(unicode::trim(email)));
  w.key("new_password");
  w.string(new_password.view());
  w.end_object();
  new_password.clear();
  ApiCall call{HttpMethod::post, "v1/auth/password/reset", JsonBody(w.take())};
  co_return co_await send_expect_success(make_api_request(api, call, std::nullopt));
}

}  // namespace murmelo::core
