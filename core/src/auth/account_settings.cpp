/*
 * Builds the PATCH v1/me request and decodes its answer, while change_me_locked does the locking,
 * sending and storing of the new account.
 */
#include "auth/account_settings.h"

#include "api/send.h"
#include "auth/account_end.h"

namespace murmelo::core {

json::Result<PrivacyChange> read_privacy_change(const boost::json::value& value) {
  return json::read_value<PrivacyChange>(value, json::Rules::stored);
}

// Presence decides, not the value: last_seen_visible set to false is sent as false, and a privacy
// change with no members set is sent as {}.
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

std::optional<Me> decode_me_text(std::string_view text) {
  auto read = parse_me(text);
  if (!read) return std::nullopt;
  return std::move(*read);
}

Task<Result<AuthState>> update_me(SessionCore& core, MeChange change) {
  // The lambda captures by reference, which holds because this frame stays suspended, with
  // `change` in it, until change_me_locked finishes.
  co_return co_await change_me_locked(core, [&](std::string_view token) {
    HttpRequest request = build_api_request(clone_api_context(core.api), HttpMethod::patch, "v1/me", token);
    request.body(me_change_body(change), "application/json");
    return request;
  });
}

}  // namespace murmelo::core
