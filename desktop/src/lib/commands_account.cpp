// The account security commands: active sessions, two-step verification, sign-up,
// password change and reset, and invites. Each reads its arguments and runs the core
// operation on the core client's session.
#include "account/invites.h"
#include "account/password.h"
#include "account/sessions.h"
#include "account/signup.h"
#include "account/totp.h"
#include "lib/commands.h"
#include "lib/session_commands.h"

namespace vy::desktop {
namespace {

namespace mc = murmelo::core;
using mc::Task;

// Turns a core result into the command's answer: the error is moved into a CommandError, and a
// value is written by the write_text overload for its type.
template <class T>
CommandResult reply_json(mc::Result<T> result) {
  if (!result) return std::unexpected(command_error_from(std::move(result.error())));
  return murmelo::json::write_text(*result);
}

CommandResult reply_null(mc::Result<void> result) {
  if (!result) return std::unexpected(command_error_from(std::move(result.error())));
  return std::string("null");
}

// at() and as_string() throw on a missing key or another type, so this relies on the dispatcher
// having checked the argument against the contract before the body runs.
std::string text_arg(const CommandCall& call, const char* key) { return std::string(call.args.at(key).as_string()); }

// An absent key and an explicit null both give nullopt, while an empty string stays a present
// value. A value of another type would make as_string() throw.
std::optional<std::string> optional_text_arg(const CommandCall& call, const char* key) {
  const auto* v = call.args.if_contains(key);
  if (!v || v->is_null()) return std::nullopt;
  return std::string(v->as_string());
}

// The optional is dereferenced without a test. Each command that calls this is therefore
// registered with check_locale, which has to refuse an unreadable locale before the body starts.
mc::Locale locale_arg(const CommandCall& call) { return *mc::read_locale_argument(call.args.at("locale")); }

// Active sessions.

Task<CommandResult> security_sessions(CommandCall call) {
  // As in the other task bodies, the call is taken by value, so the coroutine frame keeps the
  // arguments and the shared state alive while the core operation is awaited.
  auto list = co_await mc::list_sessions(session_of(call));
  if (!list) co_return std::unexpected(command_error_from(std::move(list.error())));
  co_return mc::write_sessions_json(*list);
}

Task<CommandResult> security_revoke(CommandCall call) {
  // The dispatcher has checked that the text is a UUID in one of its standard forms.
  const mc::Uuid id = *mc::Uuid::parse(call.args.at("sessionId").as_string());
  co_return reply_null(co_await mc::revoke_session(session_of(call), id));
}

// Two-step verification.

Task<CommandResult> totp_setup(CommandCall call) { co_return reply_json(co_await mc::totp_setup(session_of(call))); }

Task<CommandResult> totp_enable(CommandCall call) {
  // The secret stays in a local because totp_enable receives just a view of it; the local lives in
  // the coroutine frame until the awaited operation has finished.
  mc::SecretText code = take_secret(call, "code");
  co_return reply_json(co_await mc::totp_enable(session_of(call), code.view()));
}

Task<CommandResult> totp_disable(CommandCall call) {
  mc::SecretText password = take_secret(call, "password");
  mc::SecretText code = take_secret(call, "code");
  // The password is handed over by move, but the code is lent as a view, so `code` must remain in
  // scope across the await.
  co_return reply_null(co_await mc::totp_disable(session_of(call), std::move(password), code.view()));
}

// Sign-up.

Task<CommandResult> signup_config(CommandCall call) {
  // Needs no more than the session's api member, as do the other sign-up steps before
  // signup_complete, which takes the whole session.
  co_return reply_json(co_await mc::signup_config(session_of(call).api));
}

Task<CommandResult> signup_email(CommandCall call) {
  const std::string email = text_arg(call, "email");
  const std::optional<std::string> invite = optional_text_arg(call, "inviteCode");
  std::optional<std::string_view> invite_view;
  // The view points into `invite`, which must outlive the await. Without an invite code the view
  // stays nullopt, which keeps "no code" distinct from an empty one.
  if (invite) invite_view = *invite;
  co_return reply_null(co_await mc::signup_email(session_of(call).api, email, invite_view, locale_arg(call)));
}

Task<CommandResult> signup_verify(CommandCall call) {
  const std::string email = text_arg(call, "email");
  mc::SecretText code = take_secret(call, "code");
  // signup_pending is the same shared object that signup_complete receives, so it links the two
  // steps across separate commands.
  co_return reply_null(co_await mc::signup_verify(session_of(call).api, *call.signup_pending, email, code.view()));
}

Task<CommandResult> signup_complete(CommandCall call) {
  const std::string username = text_arg(call, "username");
  const std::string display_name = text_arg(call, "displayName");
  mc::SecretText password = take_secret(call, "password");
  const mc::Locale locale = locale_arg(call);
  // This step answers through reply_state, like the password change, where the earlier sign-up
  // steps answer null.
  co_return reply_state(co_await mc::signup_complete(session_of(call), *call.signup_pending, username, display_name,
                                                     std::move(password), locale));
}

Task<CommandResult> signup_waitlist(CommandCall call) {
  const std::string email = text_arg(call, "email");
  co_return reply_null(co_await mc::signup_waitlist(session_of(call).api, email));
}

// Password change and reset.

Task<CommandResult> auth_change_password(CommandCall call) {
  std::optional<mc::SecretText> current;
  // A missing or null "current" leaves the optional empty, and the core gets nullopt instead of an
  // empty password. The null test must come first, since take_secret is meant for a key that holds
  // text.
  if (const auto* v = call.args.if_contains("current"); v && !v->is_null()) current = take_secret(call, "current");
  mc::SecretText next = take_secret(call, "new");
  co_return reply_state(co_await mc::change_password(session_of(call), std::move(current), std::move(next)));
}

Task<CommandResult> password_forgot(CommandCall call) {
  const std::string email = text_arg(call, "email");
  co_return reply_null(co_await mc::password_forgot(session_of(call).api, email, locale_arg(call)));
}

Task<CommandResult> password_reset(CommandCall call) {
  const std::string email = text_arg(call, "email");
  mc::SecretText code = take_secret(call, "code");
  mc::SecretText next = take_secret(call, "newPassword");
  // The code is lent as a view while the new password is moved, so the local `code` has to live
  // until the await ends.
  co_return reply_null(co_await mc::password_reset(session_of(call).api, email, code.view(), std::move(next)));
}

// Invites.

Task<CommandResult> my_invites(CommandCall call) { co_return reply_json(co_await mc::my_invites(session_of(call))); }

Task<CommandResult> create_invite(CommandCall call) {
  co_return reply_json(co_await mc::create_invite(session_of(call)));
}

Task<CommandResult> revoke_invite(CommandCall call) {
  const std::string code = text_arg(call, "code");
  co_return reply_null(co_await mc::revoke_invite(session_of(call), code));
}

}  // namespace

// A command whose body calls locale_arg must be registered with check_locale: here signup_email,
// signup_complete and password_forgot. Without it, a bad locale would reach the unchecked
// dereference in locale_arg instead of being answered as an argument error.
void add_account_commands(CommandBodies& b) {
  b.add_task("security_sessions", security_sessions);
  b.add_task("security_revoke", security_revoke);
  b.add_task("totp_setup", totp_setup);
  b.add_task("totp_enable", totp_enable);
  b.add_task("totp_disable", totp_disable);
  b.add_task("signup_config", signup_config);
  b.add_task("signup_email", signup_email, check_locale);
  b.add_task("signup_verify", signup_verify);
  b.add_task("signup_complete", signup_complete, check_locale);
  b.add_task("signup_waitlist", signup_waitlist);
  b.add_task("auth_change_password", auth_change_password);
  b.add_task("password_forgot", password_forgot, check_locale);
  b.add_task("password_reset", password_reset);
  b.add_task("my_invites", my_invites);
  b.add_task("create_invite", create_invite);
  b.add_task("revoke_invite", revoke_invite);
}

}  // namespace vy::desktop
