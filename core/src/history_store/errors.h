#pragma once
// The coded errors and small helpers the e2e code and the local encrypted history
// share: a local-history failure as "e2e.local", code-only and 400 errors, and RFC
// 3339 text as milliseconds with the error they share.

#include <cstdint>
#include <string_view>

#include "api/client_error.h"
#include "json/unix_time.h"
#include "local_db/local_db.h"

namespace murmelo::core {

inline constexpr std::string_view kE2eTarget = "murmelo_core::e2e";

// Logs "e2e local database" with the error's text and answers "e2e.local".
ClientError e2e_local_error(const LocalDbError& error);
ClientError error_with_code(std::string_view code);
// A refusal on a rule of this computer: status 400, no request id.
ClientError bad_request_error(std::string_view code);
using json::unix_now_ms;
// "bad time" (client.protocol) for a text that is not RFC 3339.
Result<std::int64_t> ms_from_rfc3339(std::string_view text);

}  // namespace murmelo::core
