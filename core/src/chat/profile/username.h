#pragma once
// The account's username: the service's verdict on a name, and changing it.

#include <optional>
#include <string>
#include <string_view>

#include "api/client_error.h"
#include "json/json.h"
#include "session/session_state.h"

namespace murmelo::core {

// The service's verdict, passed on as it came: every key written, absent ones as null.
struct UsernameAvailability {
  std::string username;
  std::string status;  // "available", "taken", "invalid" and whatever else the service says
  std::optional<std::string> reason;
  bool can_change = false;
  std::optional<std::string> blocked;  // "too_soon", "locked"
  std::optional<std::string> changeable_at;
  friend bool operator==(const UsernameAvailability&, const UsernameAvailability&) = default;
};
constexpr auto json_record(json::Tag<UsernameAvailability>) {
  return json::record("UsernameAvailability", json::required("username", &UsernameAvailability::username),
                      json::required("status", &UsernameAvailability::status),
                      json::optional("reason", &UsernameAvailability::reason),
                      json::required("can_change", &UsernameAvailability::can_change),
                      json::optional("blocked", &UsernameAvailability::blocked),
                      json::optional("changeable_at", &UsernameAvailability::changeable_at));
}

// GET v1/me/username/available?name=<trimmed>. Holds the session lock only to copy the
// token; a 401 is reported and never ends the session.
Task<Result<UsernameAvailability>> check_username(SessionCore& core, std::string_view username);

// PUT v1/me/username {"username"}, under the session lock until the answer's Me is stored.
Task<Result<AuthState>> change_username(SessionCore& core, std::string_view username);

}  // namespace murmelo::core
