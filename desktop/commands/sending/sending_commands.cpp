// The sending commands: text sends, edits, retries and discards of pending sends,
// polls and votes, reactions and the link preview of the composer.

#include "bridge/contract.gen.h"
#include "commands/auth/session_commands.h"
#include "chat/previews/preview.h"
#include "chat/sending/changes.h"
#include "chat/sending/send.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

namespace {
// Built anew for each command from the chat core that is running at that moment, so nothing here
// keeps parts from one command to the next.
mc::ChatParts chat_of(const CommandCall& call) { return call.running().chat_core->chat_parts(); }
}  // namespace

// The call and its arguments are taken by value, so the coroutine owns them and they are still
// there after it suspends. Absent options become a default SendOptions.
Task<Answer<void>> chat_send(CommandCall call, args::ChatSend args) {
  co_return reply(co_await mc::send_text(chat_of(call), mc::ChatId::of(args.conversation_id),
                                         mc::MessageId::of(args.client_msg_id), std::move(args.body),
                                         args.options.value_or(mc::SendOptions{})));
}

Task<Answer<void>> chat_edit(CommandCall call, args::ChatEdit args) {
  co_return reply(co_await mc::edit_message(chat_of(call), mc::MessageId::of(args.message_id), std::move(args.body)));
}

// Unlike the other sends, this passes nothing through reply: it answers plain success once
// retry_pending has finished, whatever that did.
Task<Answer<void>> chat_retry(CommandCall call, args::ChatRetry args) {
  co_await mc::retry_pending(chat_of(call), mc::MessageId::of(args.client_msg_id));
  co_return Answer<void>{};
}

Task<Answer<void>> chat_discard(CommandCall call, args::ChatDiscard args) {
  co_await mc::discard_pending(chat_of(call), mc::MessageId::of(args.client_msg_id));
  co_return Answer<void>{};
}

Task<Answer<void>> chat_send_poll(CommandCall call, args::ChatSendPoll args) {
  co_return reply(co_await mc::send_poll(chat_of(call), mc::ChatId::of(args.conversation_id), std::move(args.question),
                                         std::move(args.options), args.multi));
}

// A single choice out of range refuses the whole vote before the core is called; an empty list is
// passed on as it is.
Task<Answer<void>> chat_vote(CommandCall call, args::ChatVote args) {
  std::vector<std::uint8_t> choices;
  for (auto c : args.choices) {
    // The range test must come before the cast, which would wrap silently: 256 would become a vote
    // for choice 0, and -1 one for 255.
    if (c < 0 || c > 255) co_return std::unexpected(CommandError::plain("invalid args `choices`: a choice is 0 to 255"));
    choices.push_back(static_cast<std::uint8_t>(c));
  }
  co_return reply(co_await mc::vote_in_poll(chat_of(call), mc::MessageId::of(args.message_id), std::move(choices)));
}

Task<Answer<void>> chat_react(CommandCall call, args::ChatReact args) {
  co_return reply(
      co_await mc::react_to_message(chat_of(call), mc::MessageId::of(args.message_id), std::move(args.emoji), args.on));
}

// Needs the preview client and the session's blocking part, so it takes the core itself instead of
// its chat parts.
Task<Answer<std::optional<mc::LinkPreviewDraft>>> chat_link_preview(CommandCall call, args::ChatLinkPreview args) {
  auto& core = *call.running().chat_core;
  co_return reply(co_await mc::make_link_preview(core.link_preview_client, *core.client->session.blocking,
                                                 std::move(args.text)));
}

}  // namespace vy::desktop::commands
