#include "chat/chat_list/refresh.h"

#include "chat_api/conversations.h"
#include "session/session_end.h"

namespace murmelo::core {

Task<Result<void>> refresh_chat_list(ChatParts chat) {
  auto list = co_await with_session_token(chat.session, [&](std::string_view token) {
    return get_chat_list(clone_api_context(chat.session.api), token);
  });
  if (!list) co_return std::unexpected(std::move(list.error()));
  auto state = co_await chat.state.lock();
  state->summaries.clear();
  state->summaries.reserve(list->size());
  for (const auto& s : *list) state->summaries.insert_or_assign(s.id, s);
  emit_conversations(chat.out, std::move(*list));
  co_return Result<void>{};
}

}  // namespace murmelo::core
