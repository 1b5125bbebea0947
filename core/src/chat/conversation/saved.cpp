/*
 * Asks the service for the account's saved chat, keeps the answer under the id it carries, and
 * reloads the chat list when no summary has that id.
 */
#include "chat/conversation/saved.h"

#include "api/send.h"
#include "chat/chat_list/refresh.h"
#include "chat/conversation/conversation_fetch.h"
#include "result/try.h"
#include "session/session_end.h"

namespace murmelo::core {

Task<Result<Uuid>> chat_saved(ChatParts chat) {
  auto saved = co_await with_session_token(chat.session, [&](std::string_view token) {
    return send_decode_conversation(
        build_api_request(clone_api_context(chat.session.api), HttpMethod::get, "v1/me/saved", token));
  });
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  bool listed = false;
  {
    auto state = co_await chat.state.lock();
    state->details.insert_or_assign(saved->id, *saved);
    // Read under the same lock as the store but acted on after its release, so the list request
    // does not run with the state locked.
    listed = state->summaries.contains(saved->id);
  }
  emit_event(chat.out, events::Details{{json::write_text(*saved)}});
  if (!listed) {
    VY_CO_TRY_VOID(co_await refresh_chat_list(chat));
  }
  co_return saved->id;
}

}  // namespace murmelo::core
