#pragma once
// Bringing back the session kept in the OS credential store at start: from the
// account's local copy when it is recent enough (no request), else through GET v1/me;
// the local files of accounts past their offline limit are deleted on the way.

#include <cstdint>

#include "session/session_state.h"

namespace murmelo::core {

// The offline-limit test of a local copy against `now` (seconds since 1970): dated
// more than a day ahead, or older than its limit (0: no limit), is past the limit.
bool past_offline_limit(std::int64_t checked_at, std::uint64_t max_offline_secs, std::uint64_t now);

// Holds the session guard throughout. A session that is already live is left as it
// is and answered. GET v1/me refusing the token with the two session-gone codes ends
// the local session and answers signed_out "session_ended"; any other failure leaves
// the session as it was.
Task<Result<AuthState>> restore_session(SessionCore& core);

}  // namespace murmelo::core
