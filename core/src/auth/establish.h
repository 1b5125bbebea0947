#pragma once
// The one step that turns the service's sign-in answer into a session: the code step
// kept for an answer that asks for a second factor, or the account's local key
// settled, the credential record stored, the device recorded and the session filled.

#include <memory>

#include "auth/login.h"
#include "session/session_state.h"

namespace murmelo::core {

// Runs `fn` on the session core's blocking pool, which it must have.
template <class F>
auto on_blocking(SessionCore& core, F fn) -> Task<std::invoke_result_t<F&>> {
  return run_blocking(core.blocking, std::move(fn));
}

// The caller holds the session guard from before the request until after this step
// and releases it (which publishes the new state). A failure changes nothing in the
// session; a new server session whose credential could not be stored is signed out.
Task<Result<AuthState>> establish_session(SecretText password, LoginResponse answer,
                                          std::shared_ptr<SessionGuard> held);

// 32 bytes from the cryptographically secure random source.
KeyBytes new_local_key();

}  // namespace murmelo::core
