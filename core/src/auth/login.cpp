/*
 * Reads the service's sign-in answers and builds the sign-in body, with the login normalised and
 * the password written as typed.
 */
#include "auth/login.h"

#include "api/send.h"
#include "text/unicode_text.h"

namespace murmelo::core {

std::optional<LoginResponse> parse_login_response(std::string_view text) {
  auto read = json::read_text<LoginResponse>(text, json::Rules::stored);  // the array form too
  if (!read) return std::nullopt;
  return std::move(*read);
}

Task<Result<LoginResponse>> read_login_response(HttpRequest request) {
  co_return co_await send_json(std::move(request), parse_login_response);
}

void write_device_object(json::Writer& w, const DeviceDescriptor& descriptor) {
  w.key("device");
  write_device_descriptor_json(w, descriptor);
}

std::string normalize_login(std::string_view login) { return unicode::lower(unicode::trim(login)); }

SecretText sign_in_body(std::string_view login, std::string_view password, const DeviceDescriptor& device) {
  std::string normalised = normalize_login(login);
  std::string buffer;
  buffer.reserve(normalised.size() * 6 + password.size() * 6 + 512);
  json::Writer w(std::move(buffer));
  w.begin_object();
  w.key(normalised.find('@') != std::string::npos ? "email" : "username");
  w.string(normalised);
  w.key("password");
  w.string(password);
  write_device_object(w, device);
  w.end_object();
  return SecretText(w.take());
}

}  // namespace murmelo::core
