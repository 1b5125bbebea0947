#pragma once
// Changing the signed-in account record on the service (PATCH v1/me): the change
// records, the argument reader of a privacy change, and update_me.

#include <optional>
#include <string>

#include <boost/json/value.hpp>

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

// Holds the session guard throughout. Without a token "client.wrong_state" and nothing
// sent. The answer's account replaces the session's (must_change_password keeps its
// needs_current; any other state becomes signed in). A 401 with the two session-gone
// codes ends the local session.
Task<Result<AuthState>> update_me(SessionCore& core, MeChange change);

}  // namespace murmelo::core
