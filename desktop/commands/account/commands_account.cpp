// The account security commands: active sessions, two-step verification, sign-up,
// password change and reset, and invites. Each runs the core operation on the core
// client's session.

#include "account/invites.h"
#include "account/password.h"
#include "account/sessions.h"
#include "account/signup.h"
#include "account/totp.h"
#include "bridge/contract.gen.h"
#include "commands/auth/session_commands.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

// Active sessions.

Task<Answer<std::vector<mc::Session>>> security_sessions(CommandCall call) {
  // `call` is held by value in the coroutine's frame, so its shared pointer keeps the core alive
  // while the request is awaited. The other commands here rely on the same.
  co_return reply(co_await mc::list_sessions(session_of(call)));
}

Task<Answer<void>> security_revoke(CommandCall call, args::SecurityRevoke args) {
  co_return reply(co_await mc::revoke_session(session_of(call), args.session_id));
}

// Two-step verification.

Task<Answer<mc::TotpSetupReply>> totp_setup(CommandCall call) { co_return reply(co_await mc::totp_setup(session_of(call))); }

Task<Answer<std::vector<std::string>>> totp_enable(CommandCall call, args::TotpEnable args) {
  // The view of the code stays valid across the await because `args` also lives in this frame.
  co_return reply(co_await mc::totp_enable(session_of(call), args.code.view()));
}

Task<Answer<void>> totp_disable(CommandCall call, args::TotpDisable args) {
  // The password is moved out of `args`, while the code is only viewed and has to stay there until
  // the operation ends.
  co_return reply(co_await mc::totp_disable(session_of(call), std::move(args.password), args.code.view()));
}

// Sign-up.

Task<Answer<mc::SignupConfig>> signup_config(CommandCall call) {
  // Takes just the session's api, as do the email, verify and waitlist steps; signup_complete
  // needs the whole session and answers an auth state.
  co_return reply(co_await mc::signup_config(session_of(call).api));
}

Task<Answer<void>> signup_email(CommandCall call, args::SignupEmail args) {
  // A missing invite code stays nullopt and doesn't become an empty string. When present, the view
  // borrows from `args`, which outlives the await.
  std::optional<std::string_view> invite;
  if (args.invite_code) invite = *args.invite_code;
  co_return reply(co_await mc::signup_email(session_of(call).api, args.email, invite, args.locale));
}

Task<Answer<void>> signup_verify(CommandCall call, args::SignupVerify args) {
  // The slot passed here is the one signup_complete receives later, shared through the managed
  // state. It is dereferenced unchecked: read_state fills signup_pending only for commands whose
  // catalogue entry declares "pending", so both entries must.
  co_return reply(co_await mc::signup_verify(session_of(call).api, *call.signup_pending, args.email, args.code.view()));
}

Task<Answer<mc::AuthState>> signup_complete(CommandCall call, args::SignupComplete args) {
  // Relies on the token that verification left in the slot, so this step comes after
  // signup_verify.
  co_return reply(co_await mc::signup_complete(session_of(call), *call.signup_pending, args.username,
                                               args.display_name, std::move(args.password), args.locale));
}

Task<Answer<void>> signup_waitlist(CommandCall call, args::SignupWaitlist args) {
  co_return reply(co_await mc::signup_waitlist(session_of(call).api, args.email));
}

// Password change and reset.

Task<Answer<mc::AuthState>> auth_change_password(CommandCall call, args::AuthChangePassword args) {
  // Both passwords are moved, so neither can be read from `args` afterwards. The field is `new_`
  // because `new` is a keyword.
  co_return reply(co_await mc::change_password(session_of(call), std::move(args.current), std::move(args.new_)));
}

Task<Answer<void>> password_forgot(CommandCall call, args::PasswordForgot args) {
  co_return reply(co_await mc::password_forgot(session_of(call).api, args.email, args.locale));
}

Task<Answer<void>> password_reset(CommandCall call, args::PasswordReset args) {
  // Works through the api alone and answers no auth state, unlike auth_change_password, which
  // takes the whole session.
  co_return reply(co_await mc::password_reset(session_of(call).api, args.email, args.code.view(),
                                              std::move(args.new_password)));
}

// Invites.

Task<Answer<mc::Invites>> my_invites(CommandCall call) { co_return reply(co_await mc::my_invites(session_of(call))); }

Task<Answer<mc::InviteCode>> create_invite(CommandCall call) {
  co_return reply(co_await mc::create_invite(session_of(call)));
}

Task<Answer<void>> revoke_invite(CommandCall call, args::RevokeInvite args) {
  // An invite is named by its code, where security_revoke names a session by its id.
  co_return reply(co_await mc::revoke_invite(session_of(call), args.code));
}

}  // namespace vy::desktop::commands
