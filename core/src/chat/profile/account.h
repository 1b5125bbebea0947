#pragma once
// The own account record after a change: storing the service's new Me in the locked
// session, the session-gone rule of a request made under that lock, and the simple
// profile changes (display name, phone) over update_me.

#include <memory>
#include <string_view>

#include <boost/json/value.hpp>

#include "api/client_error.h"
#include "api/send.h"
#include "model/me.h"
#include "session/session_state.h"

namespace murmelo::core {

// Replaces the Me of signed_in or must_change_password (which keeps its needs_current)
// and gives the resulting auth state. The caller holds the lock and has checked the state.
AuthState store_session_me(SessionState& session, Me me);

// For a failure of a request sent while `held` was held: a 401 "auth.session_revoked" or
// "auth.unauthenticated" ends the local session; the error to report is returned.
Task<ClientError> end_session_locked(std::shared_ptr<SessionGuard> held, ClientError error);

// send_checked, then the whole body read as one JSON value ("client.protocol" otherwise).
Task<Result<boost::json::value>> send_decode_json_value(HttpRequest request);

// Reads Me from a decoded value exactly as from the answer text.
json::Result<Me> read_me_value(const boost::json::value& value);

// parse_me for send_json: none when the text is not one Me.
std::optional<Me> decode_me_text(std::string_view text);

// The trimmed name or phone sent as the one member of PATCH v1/me.
Task<Result<AuthState>> set_display_name(SessionCore& core, std::string_view name);
Task<Result<AuthState>> set_phone(SessionCore& core, std::string_view phone);

// A request made under the session lock that answers the new Me: held from before the
// token is read until the Me is stored (or the session ended); the release publishes.
// `build(token)` gives the prepared request.
template <class Build>
Task<Result<AuthState>> change_me_locked(SessionCore& core, Build build) {
  auto held = std::make_shared<SessionGuard>(co_await lock_session(core));
  SessionGuard& guard = *held;
  if (!guard->token) co_return std::unexpected(ClientError::wrong_state());
  SecretText token = guard->token->copy();
  HttpRequest request = build(token.view());
  auto me = co_await send_json(std::move(request), decode_me_text);
  token.clear();
  if (!me) co_return std::unexpected(co_await end_session_locked(held, std::move(me.error())));
  co_return store_session_me(*guard, std::move(*me));
}

}  // namespace murmelo::core
