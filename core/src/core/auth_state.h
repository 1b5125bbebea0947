#pragma once
// The auth state the session publishes and the UI receives as "vy://auth". Only the
// signed-out state exists until the session and sign-in land; they add the account.

#include <optional>
#include <string>

namespace murmelo::core {

enum class AuthKind { signed_out, needs_code, must_change_password, signed_in };
enum class SignedOutReason { session_ended, code_expired };

struct AuthState {
  AuthKind kind = AuthKind::signed_out;
  std::optional<SignedOutReason> reason;
  // The signed-in account's locale ("ar" or "en") when the state carries an account.
  std::optional<std::string> locale;

  bool operator==(const AuthState&) const = default;
  bool has_account() const {
    return kind == AuthKind::signed_in || kind == AuthKind::must_change_password;
  }
};

// {"kind":...,"reason":...}: "reason" is always present (null unless signed out with one).
std::string write_auth_state_json(const AuthState& state);

}  // namespace murmelo::core
