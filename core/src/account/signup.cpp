/*
 * Runs the sign-up steps that come before the completion, each as a request without a bearer
 * token. Verification is the one step that leaves something behind: its token goes into the slot,
 * from which the completion later takes a copy. Every slot method takes the mutex itself, so a
 * caller must not already hold it.
 */
#include "account/signup.h"

#include "session/authorized.h"
#include "text/unicode_text.h"
#include "account/password.h"

namespace murmelo::core {

void SignupTokenSlot::store(SecretText next) {
  std::lock_guard lock(mutex);
  token = std::move(next);  // the old token's bytes are zeroed as it goes
}

// Hands out a separate copy, so the lock is free again before the caller sends anything, and a
// later store or clear does not touch the caller's token.
std::optional<SecretText> SignupTokenSlot::copy() {
  std::lock_guard lock(mutex);
  if (!token) return std::nullopt;
  return token->copy();
}

void SignupTokenSlot::clear() {
  std::lock_guard lock(mutex);
  token.reset();
}

Task<Result<SignupConfig>> signup_config(const ApiContext& api) {
  co_return co_await send_read<SignupConfig>(
      build_api_request(api, HttpMethod::get, "v1/signup/config", std::nullopt), json::Rules::service);
}

Task<Result<void>> signup_email(const ApiContext& api, std::string_view email,
                                std::optional<std::string_view> invite_code, Locale locale) {
  json::Writer w;
  w.begin_object();
  w.key("email");
  w.string(unicode::trim(email));
  if (invite_code) {
    // Trimmed before the test, so an invite of spaces alone is left out just like a missing one.
    if (std::string invite = unicode::trim(*invite_code); !invite.empty()) {
      w.key("invite_code");
      w.string(invite);
    }
  }
  w.key("locale");
  w.string(locale_text(locale));
  w.end_object();
  ApiCall call{HttpMethod::post, "v1/signup/email", JsonBody(w.take())};
  co_return co_await send_expect_success(make_api_request(api, call, std::nullopt));
}

Task<Result<void>> signup_verify(const ApiContext& api, SignupTokenSlot& slot, std::string_view email,
                                 std::string_view code) {
  boost::json::object body;  // keys in ascending byte order
  // Inner spaces go too, so "123 456" is sent as "123456"; the address only loses its ends.
  body["code"] = unicode::remove_white_space(code);
  body["email"] = unicode::trim(email);
  HttpRequest request = build_api_request(api, HttpMethod::post, "v1/signup/verify", std::nullopt);
  set_json_body(request, body);
  auto token = co_await send_read<SignupToken>(std::move(request), json::Rules::service);
  if (!token) co_return std::unexpected(std::move(token.error()));
  // The slot must have its own copy before the plain string is wiped on the next line.
  slot.store(SecretText(std::string_view(token->signup_token)));
  wipe_string(token->signup_token);
  co_return Result<void>{};
}

Task<Result<void>> signup_waitlist(const ApiContext& api, std::string_view email) {
  boost::json::object body;
  body["email"] = unicode::trim(email);
  HttpRequest request = build_api_request(api, HttpMethod::post, "v1/signup/waitlist", std::nullopt);
  set_json_body(request, body);
  co_return co_await send_expect_success(std::move(request));
}

}  // namespace murmelo::core
