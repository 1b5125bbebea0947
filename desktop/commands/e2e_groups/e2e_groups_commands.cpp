// Starting encryption in a chat on the user's request.

#include "bridge/contract.gen.h"
#include "commands/auth/session_commands.h"
#include "e2e_groups/groups.h"
#include "shell/invoke.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

Task<Answer<void>> e2e_start(CommandCall call, args::E2eStart args) {
  auto chat = call.running().chat_core;
  co_return reply(co_await mc::start_chat_encryption(chat->chat_parts(), args.conversation_id));
}

}  // namespace vy::desktop::commands
