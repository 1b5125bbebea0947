#pragma once
// Sign-up without a token: the service's policy, the e-mail code, its verification
// (which gives the sign-up token), the completion that signs the new account in, and
// the waitlist.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "model/me.h"
#include "session/session_state.h"

namespace murmelo::core {

enum class SignupMode { closed, invite, open };
constexpr auto json_enum(json::Tag<SignupMode>) {
  return json::enumeration<SignupMode>(
      "SignupMode", {{SignupMode::closed, "closed"}, {SignupMode::invite, "invite"}, {SignupMode::open, "open"}});
}

struct SignupConfig {
  SignupMode mode = SignupMode::closed;
  bool waitlist = false;
  std::optional<std::string> open_until;  // the service's text, not parsed
  friend bool operator==(const SignupConfig&, const SignupConfig&) = default;
};
constexpr auto json_record(json::Tag<SignupConfig>) {
  return json::record("SignupConfig", json::required("mode", &SignupConfig::mode),
                      json::required("waitlist", &SignupConfig::waitlist),
                      json::optional("open_until", &SignupConfig::open_until));
}

struct SignupToken {
  std::string signup_token;
  std::string expires_at;  // read, then dropped
};
constexpr auto json_record(json::Tag<SignupToken>) {
  return json::record("SignupToken", json::required("signup_token", &SignupToken::signup_token),
                      json::required("expires_at", &SignupToken::expires_at));
}

// The sign-up token between a successful verification and the completion. The lock is
// a short blocking one, held only to copy, replace or clear, never across a request.
struct SignupTokenSlot {
  std::mutex mutex;
  std::optional<SecretText> token;

  void store(SecretText token);
  std::optional<SecretText> copy();
  void clear();
};

// GET v1/signup/config.
Task<Result<SignupConfig>> signup_config(const ApiContext& api);
// POST v1/signup/email {"email", "invite_code" (left out when blank), "locale"}.
Task<Result<void>> signup_email(const ApiContext& api, std::string_view email,
                                std::optional<std::string_view> invite_code, Locale locale);
// POST v1/signup/verify {"code", "email"}: the sign-up token, which replaces the
// slot's on success; a failure leaves the slot as it was.
Task<Result<void>> signup_verify(const ApiContext& api, SignupTokenSlot& slot, std::string_view email,
                                 std::string_view code);
// POST v1/signup/complete under the session lock with the slot's token, then the
// answer is established as a sign-in. Only signed out or waiting for a code may sign
// up. Success and "signup.token_invalid" empty the slot; other failures keep it.
Task<Result<AuthState>> signup_complete(SessionCore& core, SignupTokenSlot& slot, std::string_view username,
                                        std::string_view display_name, SecretText password, Locale locale);

// POST v1/signup/waitlist {"email"}.
Task<Result<void>> signup_waitlist(const ApiContext& api, std::string_view email);

}  // namespace murmelo::core
