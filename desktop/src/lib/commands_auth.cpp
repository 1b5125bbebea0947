// The account commands: sign-in with its code step, restore at start, sign-out,
// account deletion and the account settings. Each runs the core's operation on the
// core client's session and answers the resulting auth state.

#include "auth/account_end.h"
#include "auth/account_settings.h"
#include "auth/restore.h"
#include "auth/sign_in.h"
#include "lib/commands.h"
#include "lib/session_commands.h"
#include "session/session_end.h"

namespace vy::desktop {
namespace {

namespace mc = murmelo::core;
using mc::Task;

Task<CommandResult> auth_sign_in(CommandCall call) {
  std::string login(call.args.at("login").as_string());
  mc::SecretText password = take_secret(call, "password");
  // Both values are moved into the core operation, so neither `login` nor `password` may be used
  // after this call.
  co_return reply_state(co_await mc::sign_in(session_of(call), std::move(login), std::move(password)));
}

Task<CommandResult> auth_sign_in_code(CommandCall call) {
  mc::SecretText code = take_secret(call, "code");
  co_return reply_state(co_await mc::sign_in_code(session_of(call), std::move(code)));
}

Task<CommandResult> auth_cancel_code(CommandCall call) {
  // cancel_code yields an auth state directly, not a result that may hold an error, so it goes to
  // auth_state_reply and not to reply_state.
  co_return mc::auth_state_reply(co_await mc::cancel_code(session_of(call)));
}

Task<CommandResult> auth_restore(CommandCall call) { co_return reply_state(co_await mc::restore_session(session_of(call))); }

Task<CommandResult> auth_sign_out(CommandCall call) {
  const auto* erase = call.args.if_contains("erase");
  // A missing, null or non-boolean "erase" reads as false, so local data is wiped on nothing but
  // an explicit true.
  const bool wipe = erase && erase->is_bool() && erase->as_bool();
  co_return reply_state(co_await mc::sign_out(session_of(call), wipe));
}

Task<CommandResult> delete_account(CommandCall call) {
  mc::SecretText password = take_secret(call, "password");
  co_return reply_state(co_await mc::delete_account(session_of(call), std::move(password)));
}

Task<CommandResult> set_locale(CommandCall call) {
  // The change starts empty and gets one field; the other two settings commands build theirs the
  // same way, so each call names a single setting.
  mc::MeChange change;
  // Dereferenced without a test, which is sound because check_locale is registered with this
  // command.
  change.locale = *mc::read_locale_argument(call.args.at("locale"));
  co_return reply_state(co_await mc::update_me(session_of(call), std::move(change)));
}

Task<CommandResult> set_last_seen_visible(CommandCall call) {
  mc::MeChange change;
  change.last_seen_visible = call.args.at("on").as_bool();
  co_return reply_state(co_await mc::update_me(session_of(call), std::move(change)));
}

Task<CommandResult> set_privacy(CommandCall call) {
  mc::MeChange change;
  // check_privacy has already run the same reader on the same value, so the optional holds a
  // change here.
  change.privacy = *mc::read_privacy_change(call.args.at("change"));
  co_return reply_state(co_await mc::update_me(session_of(call), std::move(change)));
}

// Runs before the body and names the key and the reason for a refusal: {} gives "missing", while a
// "change" that the reader can't parse gives "expected a privacy change".
std::optional<ArgumentFailure> check_privacy(const boost::json::object& args) {
  const auto* v = args.if_contains("change");
  if (!v) return ArgumentFailure{"change", "missing"};
  if (!mc::read_privacy_change(*v)) return ArgumentFailure{"change", "expected a privacy change"};
  return std::nullopt;
}

}  // namespace

// set_locale and set_privacy dereference parsed arguments, so their checks have to stay in these
// registrations. The other commands read plain types that the dispatcher checks itself.
void add_auth_commands(CommandBodies& b) {
  b.add_task("auth_sign_in", auth_sign_in);
  b.add_task("auth_sign_in_code", auth_sign_in_code);
  b.add_task("auth_cancel_code", auth_cancel_code);
  b.add_task("auth_restore", auth_restore);
  b.add_task("auth_sign_out", auth_sign_out);
  b.add_task("delete_account", delete_account);
  b.add_task("set_locale", set_locale, check_locale);
  b.add_task("set_last_seen_visible", set_last_seen_visible);
  b.add_task("set_privacy", set_privacy, check_privacy);
}

}  // namespace vy::desktop
