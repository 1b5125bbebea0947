#pragma once
// The account's custom status: set with PUT v1/me/status, cleared with DELETE.

#include <optional>

#include <boost/json/value.hpp>

#include "api/client_error.h"
#include "json/json.h"
#include "model/me.h"
#include "session/session_state.h"

namespace murmelo::core {

// The `status` argument: null or absent for none; an object of the three optional
// texts (others ignored; a repeated member or a value neither text nor null refused).
json::Result<std::optional<CustomStatus>> read_status_argument(const boost::json::value& value);

// With a status PUT v1/me/status with only its present members (the empty object when
// none is); without one DELETE. Under the session lock until the answer's Me is stored.
Task<Result<AuthState>> set_custom_status(SessionCore& core, std::optional<CustomStatus> status);

}  // namespace murmelo::core
