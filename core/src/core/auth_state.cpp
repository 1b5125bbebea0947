/*
 * Writes the auth state as a small JSON object by hand; every value comes from a fixed set of
 * words, so nothing needs escaping. The locale is not written.
 */
#include "core/auth_state.h"

namespace murmelo::core {

std::string write_auth_state_json(const AuthState& state) {
  std::string out;
  out.reserve(128);
  out += "{\"kind\":\"";
  switch (state.kind) {
    case AuthKind::signed_out: out += "signed_out"; break;
    case AuthKind::needs_code: out += "needs_code"; break;
    case AuthKind::must_change_password: out += "must_change_password"; break;
    case AuthKind::signed_in: out += "signed_in"; break;
  }
  out += "\",\"reason\":";
  if (!state.reason) out += "null";
  else if (*state.reason == SignedOutReason::session_ended) out += "\"session_ended\"";
  else out += "\"code_expired\"";
  out += '}';
  return out;
}

}  // namespace murmelo::core
