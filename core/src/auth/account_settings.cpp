#include "auth/account_settings.h"

#include "api/send.h"
#include "auth/account_end.h"

namespace murmelo::core {

json::Result<PrivacyChange> read_privacy_change(const boost::json::value& value) {
  return json::read_value<PrivacyChange>(value, json::Rules::stored);
}

std::string me_change_body(const MeChange& change) {
  json::Writer w;
  w.begin_object();
  if (change.display_name) {
    w.key("display_name");
    w.string(*change.display_name);
  }
  if (change.locale) {
    w.key("locale");
    json::write(w, *change.locale);
  }
  if (change.last_seen_visible) {
    w.key("last_seen_visible");
    w.boolean(*change.last_seen_visible);
  }
  if (change.privacy) {
    w.key("privacy");
    json::write(w, *change.privacy);
  }
  if (change.phone) {
    w.key("phone");
    w.string(*change.phone);
  }
  w.end_object();
  return w.take();
}

Task<Result<AuthState>> update_me(SessionCore& core, MeChange change) {
  auto held = std::make_shared<SessionGuard>(co_await lock_session(core));
  SessionGuard& guard = *held;
  if (!guard->token) co_return std::unexpected(ClientError::wrong_state());
  SecretText token = guard->token->copy();
  HttpRequest request = build_api_request(clone_api_context(core.api), HttpMethod::patch, "v1/me", token.view());
  request.body(me_change_body(change), "application/json");
  auto decode = [](std::string_view text) -> std::optional<Me> {
    auto read = parse_me(text);
    if (!read) return std::nullopt;
    return std::move(*read);
  };
  auto me = co_await send_json(std::move(request), decode);
  token.clear();
  if (!me) co_return std::unexpected(co_await end_session_if_gone_me(held, std::move(me.error())));
  if (guard->state.kind == AuthKind::must_change_password)
    guard->state = AuthState::must_change_password(std::move(*me), guard->state.needs_current);
  else
    guard->state = AuthState::signed_in(std::move(*me));
  co_return guard->state;
}

}  // namespace murmelo::core
