#pragma once
// The account's sessions on the service (one per signed-in device): the list and the
// revoking of one. The sign-in answer carries the same Session record.

#include <string>
#include <vector>

#include "json/json.h"
#include "session/session_state.h"

namespace murmelo::core {

struct Device {
  Uuid id;
  std::string name;
  std::string platform;
  std::string app_version;
  friend bool operator==(const Device&, const Device&) = default;
};
constexpr auto json_record(json::Tag<Device>) {
  return json::record("Device", json::required("id", &Device::id), json::required("name", &Device::name),
                      json::required("platform", &Device::platform),
                      json::required("app_version", &Device::app_version));
}

struct Session {
  Uuid id;
  Device device;
  std::string auth_method;   // the service's words, not interpreted
  std::string created_at;    // passed through as the service wrote it
  std::string last_used_at;  // likewise
  bool current = false;
  friend bool operator==(const Session&, const Session&) = default;
};
constexpr auto json_record(json::Tag<Session>) {
  return json::record("Session", json::required("id", &Session::id), json::required("device", &Session::device),
                      json::required("auth_method", &Session::auth_method),
                      json::required("created_at", &Session::created_at),
                      json::required("last_used_at", &Session::last_used_at),
                      json::required("current", &Session::current));
}

// The {items} envelope of the service's list answers.
template <class T>
struct Items {
  std::vector<T> items;
};
template <class T>
constexpr auto json_record(json::Tag<Items<T>>) {
  return json::record("Items", json::required("items", &Items<T>::items));
}

// GET v1/auth/sessions, in the service's order. The array form of the records is
// taken as well (stored rules).
Task<Result<std::vector<Session>>> list_sessions(SessionCore& core);
// DELETE v1/auth/sessions/{id}. The own session is revoked like any other; the local
// session ends only when a later request is refused.
Task<Result<void>> revoke_session(SessionCore& core, const Uuid& session_id);

// The list for the user interface: a JSON array of Session objects.
std::string write_sessions_json(const std::vector<Session>& sessions);

}  // namespace murmelo::core
