#pragma once
// The auth state the user interface is told about ("vy://auth" and the reply of the
// authentication commands) and its JSON form.

#include <optional>
#include <string>

#include "json/writer.h"
#include "model/me.h"

namespace murmelo::core {

enum class AuthKind { signed_out, needs_code, must_change_password, signed_in };
enum class SignOutReason { session_ended, code_expired };

// Built through the four named constructors, so that fields a variant does not carry
// stay empty and the defaulted equality is the structural one.
struct AuthState {
  AuthKind kind = AuthKind::signed_out;
  std::optional<SignOutReason> reason;  // signed_out only
  std::optional<Me> me;                 // must_change_password and signed_in
  bool needs_current = false;           // must_change_password only
  // signed_out only: another of the account's devices signed this one out, and its
  // local history went with the session.
  bool by_another_device = false;

  static AuthState signed_out(std::optional<SignOutReason> why = std::nullopt) {
    return AuthState{AuthKind::signed_out, why, std::nullopt, false};
  }
  static AuthState signed_out_by_another_device(std::optional<SignOutReason> why) {
    AuthState state = signed_out(why);
    state.by_another_device = true;
    return state;
  }
  static AuthState needs_code() { return AuthState{AuthKind::needs_code, std::nullopt, std::nullopt, false}; }
  static AuthState must_change_password(Me account, bool needs_current_password) {
    return AuthState{AuthKind::must_change_password, std::nullopt, std::move(account), needs_current_password};
  }
  static AuthState signed_in(Me account) {
    return AuthState{AuthKind::signed_in, std::nullopt, std::move(account), false};
  }

  [[nodiscard]] bool has_account() const { return me.has_value(); }
  friend bool operator==(const AuthState&, const AuthState&) = default;
};

std::string_view sign_out_reason_text(SignOutReason reason);

// {"kind":"signed_out","reason":R|null[,"by_another_device":true]}, {"kind":"needs_code"},
// {"kind":"must_change_password","me":M,"needs_current":B}, {"kind":"signed_in","me":M}.
void write_auth_state_json(const AuthState& state, json::Writer& w);
std::string write_auth_state_json(const AuthState& state);
// The command result of an authentication command: the same JSON text.
std::string auth_state_reply(AuthState state);

}  // namespace murmelo::core
