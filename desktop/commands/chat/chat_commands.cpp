// The chat-state commands: each runs its core operation on the chat core's parts.

#include "bridge/contract.gen.h"
#include "chat/changes/pin.h"
#include "chat/history/older.h"
#include "chat/pins/pins.h"
#include "commands/auth/session_commands.h"
#include "json/json.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

namespace {
// The running client must have its chat core by now, since the pointer is dereferenced here.
mc::ChatParts chat_of(const CommandCall& call) { return call.running().chat_core->chat_parts(); }
}  // namespace

Task<Answer<Json>> chat_pins(CommandCall call, args::ChatPins args) {
  // The list has to become JSON text, so the result is unpacked here instead of going through
  // reply, which would hand on the value unchanged.
  auto pins = co_await mc::chat_pins(chat_of(call), args.conversation_id);
  if (!pins) co_return std::unexpected(command_error_from(std::move(pins.error())));
  co_return Json{murmelo::json::write_text(*pins)};
}

Task<Answer<void>> chat_pin(CommandCall call, args::ChatPin args) {
  // Pinning has no value to return: reply turns success into an empty answer.
  co_return reply(co_await mc::pin_message(chat_of(call), args.message_id, args.on));
}

Task<Answer<void>> chat_load_older(CommandCall call, args::ChatLoadOlder args) {
  co_return reply(co_await mc::load_older(chat_of(call), args.conversation_id));
}

}  // namespace vy::desktop::commands
