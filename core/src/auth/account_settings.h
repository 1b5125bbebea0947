#pragma once
// Changing the signed-in account record on the service (PATCH v1/me): the change
// records, the argument reader of a privacy change, and update_me.

#include <memory>
#include <optional>
#include <string>

#include <boost/json/value.hpp>

#include "api/send.h"
#include "auth/account_end.h"
#include "model/me.h"
#include "session/session_state.h"

namespace murmelo::core {

// Members that are none leave that setting unchanged.
struct PrivacyChange {
  std::optional<Audience> last_seen;
  std::optional<Audience> photo;
  std::optional<Audience> phone;
  std::optional<Audience> find;
  std::optional<Audience> messages;
  friend bool operator==(const PrivacyChange&, const PrivacyChange&) = default;
};
constexpr auto json_record(json::Tag<PrivacyChange>) {
  return json::record("PrivacyChange", json::optional("last_seen", &PrivacyChange::last_seen).omit_when_none(),
                      json::optional("photo", &PrivacyChange::photo).omit_when_none(),
                      json::optional("phone", &PrivacyChange::phone).omit_when_none(),
                      json::optional("find", &PrivacyChange::find).omit_when_none(),
                      json::optional("messages", &PrivacyChange::messages).omit_when_none());
}

// Only the members that are not none are sent, in this order.
struct MeChange {
  std::optional<std::string> display_name;
  std::optional<Locale> locale;
  std::optional<bool> last_seen_visible;
  std::optional<PrivacyChange> privacy;
  std::optional<std::string> phone;
};

// A `change` command argument: an object of the five keys (others ignored, null for
// none) or an array of at most five values in member order.
json::Result<PrivacyChange> read_privacy_change(const boost::json::value& value);

// The request body: {"display_name", "locale", "last_seen_visible", "privacy", "phone"}
// with only the members that are set.
std::string me_change_body(const MeChange& change);

// parse_me for send_json: none when the text is not one Me.
std::optional<Me> decode_me_text(std::string_view text);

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
  if (!me) co_return std::unexpected(co_await end_session_if_gone_me(held, std::move(me.error())));
  co_return store_session_me(*guard, std::move(*me));
}

// Holds the session guard throughout. Without a token "client.wrong_state" and nothing
// sent. The answer's account replaces the session's (must_change_password keeps its
// needs_current; any other state becomes signed in). A 401 with the two session-gone
// codes ends the local session.
Task<Result<AuthState>> update_me(SessionCore& core, MeChange change);

}  // namespace murmelo::core
