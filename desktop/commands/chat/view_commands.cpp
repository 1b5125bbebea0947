// The chat view's commands: the snapshot, opening and closing, paging newer history,
// jumping, the chat-list refresh, shared media, the saved chat, user look-up and
// forwarding. Each runs its core operation on the chat core's parts.

#include "bridge/contract.gen.h"
#include "chat/chat_list/refresh.h"
#include "chat/conversation/saved.h"
#include "chat/forward/forward.h"
#include "chat/shared/shared.h"
#include "chat/people/users.h"
#include "chat/view/jump.h"
#include "chat/view/newer.h"
#include "chat/view/open.h"
#include "chat/view/snapshot.h"
#include "commands/auth/session_commands.h"
#include "commands/chat/stored_policy.h"
#include "json/json.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

namespace {

// Asks for the parts anew in each command, so nothing is kept between commands. chat_core must be
// set.
mc::ChatParts parts_of(const CommandCall& call) { return call.running().chat_core->chat_parts(); }

mc::SharedKind shared_kind_of(contract::SharedKind kind) {
  switch (kind) {
    case contract::SharedKind::files: return mc::SharedKind::files;
    case contract::SharedKind::voice: return mc::SharedKind::voice;
    case contract::SharedKind::links: return mc::SharedKind::links;
    // Media leaves the switch and shares the return below with values outside the enumerators, so
    // an unexpected kind is treated as media.
    case contract::SharedKind::media: break;
  }
  return mc::SharedKind::media;
}

}  // namespace

Task<Answer<void>> chat_snapshot(CommandCall call) {
  auto& core = *call.running().chat_core;
  // The policy is read before the snapshot operation is called, so a change applied later is not
  // in what is passed. The command itself answers with nothing.
  co_await mc::chat_snapshot(core.chat_parts(), stored_policy(core));
  co_return Answer<void>{};
}

Task<Answer<void>> chat_open(CommandCall call, args::ChatOpen args) {
  co_return reply(co_await mc::chat_open(parts_of(call), args.conversation_id));
}

Task<Answer<void>> chat_close(CommandCall call) {
  // Closing reports no error to the caller, so there is no result to pass through reply.
  co_await mc::chat_close(parts_of(call));
  co_return Answer<void>{};
}

Task<Answer<void>> chat_view_moved(CommandCall call, args::ChatViewMoved args) {
  // The arguments are taken by value and live in the coroutine's frame, so they last through the
  // co_await. The same holds for the other commands here.
  co_return reply(co_await mc::chat_view_moved(parts_of(call), args.conversation_id, args.oldest_seq));
}

Task<Answer<void>> chat_refresh(CommandCall call) {
  co_return reply(co_await mc::refresh_chat_list(parts_of(call)));
}

Task<Answer<void>> chat_load_latest(CommandCall call, args::ChatLoadLatest args) {
  co_return reply(co_await mc::load_latest(parts_of(call), args.conversation_id));
}

Task<Answer<void>> chat_load_newer(CommandCall call, args::ChatLoadNewer args) {
  co_return reply(co_await mc::load_newer(parts_of(call), args.conversation_id));
}

Task<Answer<bool>> chat_jump_to(CommandCall call, args::ChatJumpTo args) {
  // The answer has three outcomes: true, false, or an error. False is a normal value and must not
  // be read as a failure.
  co_return reply(co_await mc::jump_to(parts_of(call), args.conversation_id, args.seq));
}

Task<Answer<Json>> chat_shared(CommandCall call, args::ChatShared args) {
  auto page =
      co_await mc::chat_shared(parts_of(call), args.conversation_id, shared_kind_of(args.kind), args.before_seq);
  if (!page) co_return std::unexpected(command_error_from(std::move(page.error())));
  // The page is written by hand as one object with two keys, items and has_more. Each key must
  // come directly before its value, because the writer puts out text in call order.
  murmelo::json::Writer w;
  w.begin_object();
  w.key("items");
  mc::write_message_list_json(page->items, w);
  w.key("has_more");
  w.boolean(page->has_more);
  w.end_object();
  co_return Json{w.take()};
}

Task<Answer<murmelo::json::Uuid>> chat_saved(CommandCall call) {
  // The id travels inside the result, so reply moves it out on success and turns a failure into
  // the command's error.
  co_return reply(co_await mc::chat_saved(parts_of(call)));
}

Task<Answer<Json>> users_get(CommandCall call, args::UsersGet args) {
  // Looks the user up through the client's session, where the other commands in this group work on
  // the chat core's parts.
  auto user = co_await mc::users_get(session_of(call), args.user_id);
  if (!user) co_return std::unexpected(command_error_from(std::move(user.error())));
  co_return Json{murmelo::json::write_text(*user)};
}

Task<Answer<murmelo::json::Uuid>> chat_forward(CommandCall call, args::ChatForward args) {
  // The items are moved, so args.items must not be read after this call.
  co_return reply(co_await mc::forward_messages(parts_of(call), args.to, std::move(args.items), args.silent));
}

}  // namespace vy::desktop::commands
