#pragma once
// The account's sessions on the service (one per signed-in device): the list and the
// revoking of one. Session and Device are the records the sign-in answer carries.

#include <string>
#include <vector>

#include "auth/login.h"
#include "json/json.h"
#include "model/page_records.h"
#include "session/session_state.h"

namespace murmelo::core {

// GET v1/auth/sessions, in the service's order. The array form of the records is
// taken as well (stored rules).
Task<Result<std::vector<Session>>> list_sessions(SessionCore& core);
// DELETE v1/auth/sessions/{id}. The own session is revoked like any other; the local
// session ends only when a later request is refused.
Task<Result<void>> revoke_session(SessionCore& core, const Uuid& session_id);

// The list for the user interface: a JSON array of Session objects.
std::string write_sessions_json(const std::vector<Session>& sessions);

}  // namespace murmelo::core
