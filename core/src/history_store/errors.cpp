/*
 * Builds the coded errors shared by the local history code, and turns RFC 3339 text into
 * milliseconds.
 */
#include "history_store/errors.h"

#include <string>

#include "logging/log.h"

namespace murmelo::core {

// The database's own text goes to the log alone; the caller gets just the code.
ClientError e2e_local_error(const LocalDbError& error) {
  logging::logger(kE2eTarget)->warn("e2e local database error={}", error.text());
  return ClientError::code(codes::e2e_local);
}

ClientError error_with_code(std::string_view code) { return ClientError::code(std::string(code)); }

ClientError bad_request_error(std::string_view code) { return ClientError::server(std::string(code), std::nullopt, 400); }

Result<std::int64_t> ms_from_rfc3339(std::string_view text) {
  auto ms = json::unix_ms_from_rfc3339(text);
  if (!ms) return std::unexpected(ClientError::protocol("bad time"));
  return *ms;
}

}  // namespace murmelo::core
