/*
 * Fetches one conversation, fills in a large chat's members, applies its cleared position, then
 * stores and announces the details. A ticket taken from the change clock before the request lets
 * the store step notice that the chat was forgotten meanwhile. A second entry point also forgets
 * the chat when the error proves it gone.
 */
#include "chat/conversation/refresh.h"

#include "chat/cleared/cleared.h"
#include "chat/forget/forget.h"
#include "chat/conversation/members.h"
#include "chat/conversation/conversation_fetch.h"
#include "logging/log.h"
#include "session/session_end.h"

namespace murmelo::core {


bool is_definitely_gone(const ClientError& error) {
  const auto* server = error.get<ClientError::Server>();
  if (!server) return false;
  // Status and code must both match: a 404 with any other code gives false, so the chat is kept.
  if (server->status == 404 && server->code == codes::conversation_not_found) return true;
  return server->status == 403 && (server->code == codes::conversation_not_member || server->code == codes::member_not_member);
}

Task<Result<void>> refresh_conversation(ChatParts chat, const Uuid& conversation_id) {
  ChangeClock::Ticket asked = 0;
  {
    auto state = co_await chat.state.lock();
    // Taken before the request goes out; a later ticket would miss a chat forgotten while the
    // answer was under way.
    asked = state->changes.ticket();
  }
  auto conversation = co_await with_session_token(chat.session, [&](std::string_view token) {
    return get_conversation(clone_api_context(chat.session.api), token, conversation_id);
  });
  if (!conversation) co_return std::unexpected(std::move(conversation.error()));
  *conversation = co_await load_large_chat_members(chat, std::move(*conversation));
  // Runs between the two locked blocks, and before the check below so that a forget it causes is
  // seen there.
  co_await apply_history_cleared(chat, conversation_id, conversation->cleared_seq);
  {
    auto state = co_await chat.state.lock();
    // Forgotten since the request began (by the clear above, or elsewhere): storing the
    // details again would bring a removed chat back.
    if (state->changes.changed_since(asked, ChangeKind::forgotten, conversation_id)) co_return Result<void>{};
    state->details.insert_or_assign(conversation_id, *conversation);
  }
  emit_event(chat.out, events::Details{{json::write_text(*conversation)}});
  co_return Result<void>{};
}

Task<Result<void>> refresh_or_forget_conversation(ChatParts chat, const Uuid& conversation_id) {
  auto r = co_await refresh_conversation(chat, conversation_id);
  if (!r && is_definitely_gone(r.error())) co_await forget_conversation(chat, conversation_id);
  co_return r;
}

}  // namespace murmelo::core
