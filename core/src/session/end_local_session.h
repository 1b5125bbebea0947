#pragma once
// Taking a signed-in account off this computer's live state: the session cleared, the
// account's local key kept for its next sign-in (or its local files deleted), the kept
// list bounded, and the credential record rewritten without a token or deleted.
//
// Threading: blocking (credential store, files). The caller holds the session guard
// for the whole call and runs it off the runtime's workers.

#include <optional>
#include <vector>

#include "api/client_error.h"
#include "session/session_state.h"

namespace murmelo::core {

// Why the session ends: the service said "auth.unauthenticated", "auth.session_revoked",
// or anything else (a sign-out included).
enum class Revoked { unauthenticated, revoked, other };

inline constexpr std::size_t kMaxKeptAccounts = 8;

// Only the final credential-store step can fail; the session is cleared in any case.
// A stored record that cannot be read is left in place (it holds other accounts'
// keys) and the call fails with "client.storage".
// With `wipe_later`, an account whose local data must go is only closed here and named
// in it: its files are removed by the caller once nothing uses them any more.
Result<void> end_local_session(SessionCore& core, SessionState& session, std::optional<SignOutReason> reason,
                               Revoked revoked, bool erase, std::vector<Uuid>* wipe_later = nullptr);

// Deletes every entry of the account folder whose name begins with neither "e2e.db"
// nor "state.db". Links are removed, never followed.
void prune_account_folder(const std::filesystem::path& folder);

}  // namespace murmelo::core
