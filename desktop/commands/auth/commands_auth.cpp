// The account commands: sign-in with its code step, restore at start, sign-out,
// account deletion and the account settings. Each runs the core's operation on the
// core client's session and answers the resulting auth state.

#include "auth/account_end.h"
#include "auth/account_settings.h"
#include "auth/keyring_state.h"
#include "auth/restore.h"
#include "auth/set_aside.h"
#include "auth/sign_in.h"
#include "bridge/contract.gen.h"
#include "commands/auth/session_commands.h"
#include "session/session_end.h"
#include "session/session_state.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::AuthState;
using mc::Task;

Task<Answer<AuthState>> auth_state(CommandCall call) {
  // The awaited state is itself the answer, so it doesn't go through reply(); auth_cancel_code
  // does the same.
  co_return co_await mc::current_auth_state(session_of(call));
}

Task<Answer<mc::KeyringState>> auth_keyring(CommandCall call) {
  // The lambda below borrows this reference on another thread. That holds because `call`, with its
  // shared pointer to the core, stays in the coroutine's frame until the awaited run ends.
  mc::SessionCore& session = session_of(call);
  // The store may ask the bus whether a keyring runs: off the runtime's workers.
  co_return co_await mc::run_blocking(session.blocking, [&session] { return mc::keyring_state(session); });
}

Task<Answer<std::string>> auth_set_aside_files(CommandCall call) {
  auto moved = co_await mc::set_aside_locked_files(session_of(call));
  if (moved) co_return moved->string();
  // A wrong-state error keeps its own code. Every other failure is answered as
  // client_files_not_moved without detail, so the page has one code to handle for a move that
  // failed.
  if (moved.error().is<mc::ClientError::WrongState>()) co_return std::unexpected(command_error_from(std::move(moved.error())));
  co_return std::unexpected(CommandError{codes::client_files_not_moved, std::nullopt});
}

Task<Answer<AuthState>> auth_sign_in(CommandCall call, args::AuthSignIn args) {
  // Login and password are moved into the operation, so `args` must not be read after this call.
  co_return reply(co_await mc::sign_in(session_of(call), std::move(args.login), std::move(args.password)));
}

Task<Answer<AuthState>> auth_sign_in_code(CommandCall call, args::AuthSignInCode args) {
  co_return reply(co_await mc::sign_in_code(session_of(call), std::move(args.code)));
}

Task<Answer<AuthState>> auth_cancel_code(CommandCall call) { co_return co_await mc::cancel_code(session_of(call)); }

Task<Answer<AuthState>> auth_restore(CommandCall call) { co_return reply(co_await mc::restore_session(session_of(call))); }

Task<Answer<AuthState>> auth_sign_out(CommandCall call, args::AuthSignOut args) {
  // A missing `erase` counts as false: erasing has to be asked for with an explicit true.
  co_return reply(co_await mc::sign_out(session_of(call), args.erase.value_or(false)));
}

Task<Answer<AuthState>> delete_account(CommandCall call, args::DeleteAccount args) {
  co_return reply(co_await mc::delete_account(session_of(call), std::move(args.password)));
}

Task<Answer<AuthState>> set_locale(CommandCall call, args::SetLocale args) {
  // Only the locale is filled in and the other fields keep their defaults, so one command carries
  // one setting. The two setters below follow the same pattern through update_me.
  mc::MeChange change;
  change.locale = args.locale;
  co_return reply(co_await mc::update_me(session_of(call), std::move(change)));
}

Task<Answer<AuthState>> set_last_seen_visible(CommandCall call, args::SetLastSeenVisible args) {
  mc::MeChange change;
  // Assigned for both values, so switching it off travels as an explicit false and not as an
  // untouched field.
  change.last_seen_visible = args.on;
  co_return reply(co_await mc::update_me(session_of(call), std::move(change)));
}

Task<Answer<AuthState>> set_privacy(CommandCall call, args::SetPrivacy args) {
  mc::MeChange change;
  // The whole privacy change is handed on as it came from the page's arguments; it is moved, so
  // args.change is spent afterwards.
  change.privacy = std::move(args.change);
  co_return reply(co_await mc::update_me(session_of(call), std::move(change)));
}

}  // namespace vy::desktop::commands
