/*
 * Builds the client errors of the local history and converts times to Unix milliseconds.
 */
#include "chat/local_history/errors.h"

#include <chrono>
#include <string>

#include "json/time.h"
#include "logging/log.h"

namespace murmelo::core {

ClientError e2e_local_error(const LocalDbError& error) {
  // The detail stays in the log; the caller gets only the code.
  logging::logger(kE2eTarget)->warn("e2e local database error={}", error.text());
  return ClientError::code(codes::e2e_local);
}

ClientError error_with_code(std::string_view code) { return ClientError::code(std::string(code)); }

ClientError bad_request_error(std::string_view code) { return ClientError::server(std::string(code), std::nullopt, 400); }

std::int64_t unix_now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives 0, not a negative time.
  if (since.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

Result<std::int64_t> ms_from_rfc3339(std::string_view text) {
  auto t = json::parse_rfc3339(text);
  if (!t) return std::unexpected(ClientError::protocol("bad time"));
  // Rounds down before 1970 too: -0.5 ms becomes -1, where a plain cast would give 0.
  return std::chrono::floor<std::chrono::milliseconds>(t->time_since_epoch()).count();
}

}  // namespace murmelo::core
