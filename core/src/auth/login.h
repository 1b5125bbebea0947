#pragma once
// The service's answer to a sign-in, a code step or a sign-up completion, the session
// record it carries, and the request pieces that sign-in and sign-up share.

#include <optional>
#include <string>
#include <string_view>

#include "api/api_context.h"
#include "api/client_error.h"
#include "device/device_file.h"
#include "json/json.h"
#include "model/me.h"
#include "runtime/runtime.h"
#include "session/secret_text.h"

namespace murmelo::json {

// A secret read straight into its zeroing buffer.
template <>
struct Codec<core::SecretText> {
  static constexpr std::string_view expected = "a string";
  template <class Src>
  static Result<void> read(Src& src, core::SecretText& out) {
    if (auto k = expect_kind(src, Kind::string, expected); !k) return k;
    auto v = src.read_string_view();
    if (!v) return std::unexpected(v.error());
    out = core::SecretText(*v);
    return {};
  }
  static void write(Writer& w, const core::SecretText& v) { w.string(v.view()); }
};

}  // namespace murmelo::json

namespace murmelo::core {

// The device that holds a session on the service.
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

// One session of the account on the service.
struct Session {
  Uuid id;
  Device device;
  std::string auth_method;
  std::string created_at;
  std::string last_used_at;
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

enum class LoginStatus { ok, mfa_required };
constexpr auto json_enum(json::Tag<LoginStatus>) {
  return json::enumeration<LoginStatus>("LoginStatus",
                                        {{LoginStatus::ok, "ok"}, {LoginStatus::mfa_required, "mfa_required"}});
}

struct LoginResponse {
  LoginStatus status = LoginStatus::ok;
  std::optional<SecretText> token;
  std::optional<Session> session;
  std::optional<Me> user;
  std::optional<SecretText> mfa_token;
};
constexpr auto json_record(json::Tag<LoginResponse>) {
  return json::record("LoginResponse", json::required("status", &LoginResponse::status),
                      json::optional("token", &LoginResponse::token),
                      json::optional("session", &LoginResponse::session),
                      json::optional("user", &LoginResponse::user),
                      json::optional("mfa_token", &LoginResponse::mfa_token));
}

// The answer's text read as a LoginResponse; none when it is not one.
std::optional<LoginResponse> parse_login_response(std::string_view text);

// Sends the request and reads the answer as a LoginResponse ("client.protocol" when it
// does not read as one).
Task<Result<LoginResponse>> read_login_response(HttpRequest request);

// Writes the key "device" and this computer's device object.
void write_device_object(json::Writer& w, const DeviceDescriptor& descriptor);

// A text trimmed of Unicode white space at both ends and fully lower-cased (the
// normalised login).
std::string normalize_login(std::string_view login);

// The body of POST v1/auth/login: "email" or "username", "password", "device".
SecretText sign_in_body(std::string_view login, std::string_view password, const DeviceDescriptor& device);

}  // namespace murmelo::core
