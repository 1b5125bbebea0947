/*
 * Writes an auth state as one JSON object whose members depend on its kind. The overload taking a
 * writer does the work, so the object can also be placed inside a larger document; the other two
 * functions wrap it and return the text.
 */
#include "session/auth_state.h"

#include "json/json.h"

namespace murmelo::core {

std::string_view sign_out_reason_text(SignOutReason reason) {
  switch (reason) {
    case SignOutReason::session_ended: return "session_ended";
    case SignOutReason::code_expired: return "code_expired";
  }
  // Reached only by a value outside the enumerators, which is then reported as an ended session.
  return "session_ended";
}

void write_auth_state_json(const AuthState& state, json::Writer& w) {
  w.begin_object();
  w.key("kind");
  switch (state.kind) {
    case AuthKind::signed_out:
      w.string("signed_out");
      w.key("reason");
      if (state.reason)
        w.string(sign_out_reason_text(*state.reason));
      else
        w.null();
      // Written only when true, unlike the reason, which is present as null when there is none.
      if (state.by_another_device) {
        w.key("by_another_device");
        w.boolean(true);
      }
      break;
    case AuthKind::needs_code:
      w.string("needs_code");
      break;
    case AuthKind::must_change_password:
      w.string("must_change_password");
      w.key("me");
      if (state.me)
        json::write(w, *state.me);
      else
        w.null();
      w.key("needs_current");
      w.boolean(state.needs_current);
      break;
    case AuthKind::signed_in:
      w.string("signed_in");
      w.key("me");
      if (state.me)
        json::write(w, *state.me);
      else
        w.null();
      break;
  }
  w.end_object();
}

std::string write_auth_state_json(const AuthState& state) {
  json::Writer w;
  write_auth_state_json(state, w);
  return w.take();
}

std::string auth_state_reply(AuthState state) { return write_auth_state_json(state); }

}  // namespace murmelo::core
