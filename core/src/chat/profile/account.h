#pragma once
// The own account record after a change: storing the service's new Me in the locked
// session, the session-gone rule of a request made under that lock, and the simple
// profile changes (display name, phone) over update_me.

#include <memory>
#include <string_view>

#include <boost/json/value.hpp>

#include "api/client_error.h"
#include "api/send.h"
#include "auth/account_settings.h"
#include "model/me.h"
#include "session/session_state.h"

namespace murmelo::core {

// For a failure of a request sent while `held` was held: a 401 "auth.session_revoked" or
// "auth.unauthenticated" ends the local session; the error to report is returned.
Task<ClientError> end_session_locked(std::shared_ptr<SessionGuard> held, ClientError error);

// send_checked, then the whole body read as one JSON value ("client.protocol" otherwise).
Task<Result<boost::json::value>> send_decode_json_value(HttpRequest request);

// Reads Me from a decoded value exactly as from the answer text.
json::Result<Me> read_me_value(const boost::json::value& value);

// The trimmed name or phone sent as the one member of PATCH v1/me.
Task<Result<AuthState>> set_display_name(SessionCore& core, std::string_view name);
Task<Result<AuthState>> set_phone(SessionCore& core, std::string_view phone);

}  // namespace murmelo::core
