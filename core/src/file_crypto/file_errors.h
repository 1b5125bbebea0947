#pragma once
// How the code that writes and reads encrypted files reports a failure of the
// file work itself (open, create, write, rename, ...): logged once with its text,
// then the code-only "e2e.file". Callers that must tell failures apart do so
// before calling it.

#include <concepts>
#include <string>
#include <string_view>
#include <system_error>

#include "api/client_error.h"

namespace murmelo::core {

inline constexpr std::string_view kE2eFilesTarget = "murmelo_core::e2e::files";

// Logs "e2e file" at warn with error=<text> and returns "e2e.file".
ClientError e2e_file_error(std::string_view error_text);

inline ClientError e2e_file_error(const std::error_code& error) { return e2e_file_error(error.message()); }

template <class E>
  requires requires(const E& e) {
    { e.message() } -> std::convertible_to<std::string>;
  }
ClientError e2e_file_error(const E& error) {
  return e2e_file_error(std::string_view(std::string(error.message())));
}

}  // namespace murmelo::core
