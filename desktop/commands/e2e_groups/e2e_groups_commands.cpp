// Starting encryption in a chat on the user's request; who of a chat's members is in
// its group here; whether a person can be written to encrypted; the account's
// encryption devices; ending a link approval.

#include "bridge/contract.gen.h"
#include "commands/auth/session_commands.h"
#include "e2e_engine/link/link_commands.h"
#include "e2e_engine/groups/commands.h"
#include "e2e_engine/groups/groups.h"
#include "shell/invoke.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

Task<Answer<void>> e2e_start(CommandCall call, args::E2eStart args) {
  auto chat = call.running().chat_core;
  co_return reply(co_await mc::start_chat_encryption(chat->chat_parts(), args.conversation_id));
}

Task<Answer<std::optional<std::vector<murmelo::json::Uuid>>>> e2e_chat_people(CommandCall call,
                                                                               args::E2eChatPeople args) {
  co_return co_await mc::e2e_chat_people(session_of(call), args.conversation_id);
}

Task<Answer<bool>> e2e_person_ready(CommandCall call, args::E2ePersonReady args) {
  auto ready = co_await mc::e2e_person_ready(session_of(call), args.user_id);
  if (!ready) co_return std::unexpected(command_error_from(std::move(ready.error())));
  co_return *ready;
}

Task<Answer<Json>> e2e_my_devices(CommandCall call) {
  auto devices = co_await mc::e2e_my_devices(session_of(call));
  if (!devices) co_return std::unexpected(command_error_from(std::move(devices.error())));
  co_return Json{murmelo::json::write_text(*devices)};
}

Task<Answer<void>> e2e_remove_device(CommandCall call, args::E2eRemoveDevice args) {
  co_return reply(co_await mc::e2e_remove_device(session_of(call), args.device_id));
}

Task<Answer<void>> e2e_link_abort(CommandCall call) {
  co_return reply(co_await mc::e2e_link_abort(*call.running().client));
}

}  // namespace vy::desktop::commands
