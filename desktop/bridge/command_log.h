#pragma once
// Each command's name and outcome at debug level: "ok", the rejection's dotted code, or
// "refused" for the shell's own texts (an argument or state error). Never the arguments
// or the answer's content.

#include <string>
#include <string_view>

#include "shell/invoke.h"

namespace vy::desktop {

// The outcome word of one reply.
std::string command_outcome(const shell::Reply& reply);

// A responder that logs the command's outcome, then hands the reply to `inner`.
shell::Responder logged_responder(shell::Responder inner, std::string_view command);

}  // namespace vy::desktop
