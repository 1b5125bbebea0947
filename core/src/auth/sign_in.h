#pragma once
// Signing in with a login and a password, the one-time-code step that may follow, and
// its cancellation. Each holds the session guard from before its first step until the
// new state is published.

#include <chrono>
#include <string>

#include "auth/login.h"
#include "session/session_state.h"

namespace murmelo::core {

// How long a code step may follow the password step.
inline constexpr std::chrono::seconds kCodeStepLimit{290};

// POST v1/auth/login, then establish_session. Refused ("client.wrong_state", nothing
// sent) while signed in or while the account must change its password.
Task<Result<AuthState>> sign_in(SessionCore& core, std::string login, SecretText password);

// POST v1/auth/login/totp with the pending sign-in's token and the code without its
// white space. A refused token or a code step past the limit ends in signed_out
// "code_expired"; a wrong code keeps the step for another try.
Task<Result<AuthState>> sign_in_code(SessionCore& core, SecretText code);

// Abandons a pending code step; any other state stays as it is.
Task<AuthState> cancel_code(SessionCore& core);

}  // namespace murmelo::core
