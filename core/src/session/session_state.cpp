/*
 * Gives access to the one session and, when a holder lets go, carries its changes outward: first
 * the key copy for blocking readers, then the auth state for watchers, then the unlock. Plain
 * reads take the session mutex directly, so they publish nothing. What they return is a copy that
 * may be out of date once the lock is gone.
 */
#include "session/session_state.h"

#include "api/send.h"
#include "json/unix_time.h"
#include "model/me.h"

namespace murmelo::core {

void SessionGuard::release() {
  // After an early release the destructor comes through here again and must do nothing.
  if (!guard_) return;
  {
    std::lock_guard lock(core_->account_keys.mutex);
    auto& kept = core_->account_keys.account;
    const auto& now = core_->session.account;
    // Cloned only on a difference, so a release that left the account alone copies no key; an
    // ended session empties the block.
    if (kept != now) kept = now ? std::optional(now->clone()) : std::nullopt;
  }
  // Still under the session lock, as another holder could otherwise change the state while it is
  // compared and copied.
  publish_auth_state(core_->session, core_->auth_channel);
  guard_.unlock();
}

Task<SessionGuard> lock_session(SessionCore& core) {
  auto guard = co_await core.session_mutex.lock();
  co_return SessionGuard(core, std::move(guard));
}

bool publish_auth_state(const SessionState& session, WatchSender<AuthState>& channel) {
  // Compared before copied: an unchanged state costs nothing and wakes nobody.
  return channel.send_if_modified([&](AuthState& current) {
    if (current == session.state) return false;
    current = session.state;
    return true;
  });
}

Task<std::optional<SecretText>> current_token(SessionCore& core) {
  auto guard = co_await core.session_mutex.lock();
  const SessionState& s = core.session;
  if (s.state.kind != AuthKind::signed_in || !s.token) co_return std::nullopt;
  co_return s.token->copy();
}

Task<std::optional<Me>> current_me(SessionCore& core) {
  auto guard = co_await core.session_mutex.lock();
  co_return core.session.state.me;
}

Task<AuthState> current_auth_state(SessionCore& core) {
  auto guard = co_await core.session_mutex.lock();
  co_return core.session.state;
}

Task<Result<Me>> fetch_me(const ApiContext& api, std::string_view token) {
  auto request = build_api_request(api, HttpMethod::get, "v1/me", token);
  auto answer = co_await send_checked(std::move(request));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto me = parse_me(answer->body);
  if (!me) co_return std::unexpected(ClientError::protocol("could not decode the response"));
  co_return std::move(*me);
}

std::uint64_t unix_now_seconds() { return static_cast<std::uint64_t>(json::unix_now_seconds()); }

std::function<std::function<void()>(const UserIdBytes&)> hold_engine_closed(const SessionCore& core) {
  if (!core.e2e_engine) return {};
  // The capture shares ownership, so the engine lives as long as the returned function.
  return [engine = core.e2e_engine](const UserIdBytes& user) { return engine->hold_closed(user); };
}

AuthState store_session_me(SessionState& session, Me me) {
  // The new state is built before the assignment, so needs_current is still read from the old one.
  if (session.state.kind == AuthKind::must_change_password)
    session.state = AuthState::must_change_password(std::move(me), session.state.needs_current);
  else
    session.state = AuthState::signed_in(std::move(me));
  // Watchers learn of the change only when the caller's guard is released.
  return session.state;
}

}  // namespace murmelo::core
