// The sticker commands of the first sticker release: sending a sticker and loading
// the user's own sticker list.

#include "bridge/contract.gen.h"
#include "commands/auth/session_commands.h"
#include "stickers/fetch.h"
#include "stickers/send.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

namespace {
mc::ChatParts chat_of(const CommandCall& call) { return call.running().chat_core->chat_parts(); }
}  // namespace

Task<Answer<void>> chat_send_sticker(CommandCall call, args::ChatSendSticker args) {
  co_return reply(co_await mc::send_sticker(chat_of(call), args.conversation_id, args.client_msg_id, args.sticker_id,
                                            args.options.value_or(mc::SendOptions{})));
}

Task<Answer<void>> stickers_refresh(CommandCall call) {
  co_return reply(co_await mc::refresh_my_stickers(chat_of(call)));
}

}  // namespace vy::desktop::commands
