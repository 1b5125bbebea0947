// The sticker commands of the first sticker release: sending a sticker and loading
// the user's own sticker list.

#include "bridge/contract.gen.h"
#include "commands/auth/session_commands.h"
#include "chat/stickers/fetch.h"
#include "chat/stickers/send.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

namespace {
mc::ChatParts chat_of(const CommandCall& call) { return call.running().chat_core->chat_parts(); }
}  // namespace

// The arguments are made before each co_await: g++ destroys temporaries of a co_await
// expression twice.
Task<Answer<void>> chat_send_sticker(CommandCall call, args::ChatSendSticker args) {
  auto chat = chat_of(call);
  auto options = args.options.value_or(mc::SendOptions{});
  auto sent = co_await mc::send_sticker(chat, args.conversation_id, args.client_msg_id, args.sticker_id,
                                        std::move(options));
  co_return reply(std::move(sent));
}

Task<Answer<void>> stickers_refresh(CommandCall call) {
  auto chat = chat_of(call);
  auto refreshed = co_await mc::refresh_my_stickers(chat);
  co_return reply(std::move(refreshed));
}

}  // namespace vy::desktop::commands
