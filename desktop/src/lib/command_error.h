#pragma once
// The one answer of a failing command: {"code": dotted code, "request_id": text or null}.

#include <optional>
#include <string>

#include "api/client_error.h"

namespace vy::desktop {

struct CommandError {
  std::string code;
  std::optional<std::string> request_id;
};

// The error's dotted code; the request id only for a server error that carries one.
CommandError command_error_from_ref(const murmelo::core::ClientError& error);
CommandError command_error_from(murmelo::core::ClientError error);

// Exactly two members, "code" first, then "request_id" (null when absent).
std::string command_error_to_json(const CommandError& error);

// The code of a command whose body is not built yet.
inline constexpr const char* kUnsupported = "client.unsupported";

}  // namespace vy::desktop
