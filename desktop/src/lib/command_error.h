#pragma once
// The one answer of a failing command: {"code": dotted code, "request_id": text or null}.

#include <optional>
#include <string>

namespace vy::desktop {

struct CommandError {
  std::string code;
  std::optional<std::string> request_id;
};

// Exactly two members, "code" first, then "request_id" (null when absent).
std::string command_error_to_json(const CommandError& error);

// The code of a command whose body is not built yet.
inline constexpr const char* kUnsupported = "client.unsupported";

}  // namespace vy::desktop
