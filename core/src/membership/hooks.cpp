#include "membership/hooks.h"

#include "chat_api/conversations.h"
#include "json/json.h"
#include "logging/log.h"
#include "membership/apply.h"
#include "session/session_end.h"

namespace murmelo::core {

Task<Result<void>> refresh_conversation(ChatParts chat, const Uuid& conversation_id) {
  auto conversation = co_await with_session_token(chat.session, [&](std::string_view token) {
    return get_conversation(clone_api_context(chat.session.api), token, conversation_id);
  });
  if (!conversation) co_return std::unexpected(std::move(conversation.error()));
  auto loaded = co_await load_large_chat_members(chat, std::move(*conversation));
  std::string view = json::write_text(loaded);
  {
    auto state = co_await chat.state.lock();
    state->details.insert_or_assign(loaded.id, std::move(loaded));
  }
  emit_event(chat.out, events::Details{{std::move(view)}});
  co_return Result<void>{};
}

Task<void> forget_conversation(ChatParts chat, const Uuid& conversation_id) {
  {
    auto state = co_await chat.state.lock();
    state->summaries.erase(conversation_id);
    state->details.erase(conversation_id);
    state->windows.erase(conversation_id);
  }
  emit_event(chat.out, events::ConversationRemoved{conversation_id});
}

void spawn_chat_e2e_task(ChatParts, const Uuid& conversation_id, std::uint8_t flag) {
  // No engine yet: the follow-up is only noted.
  logging::logger("murmelo_core::chat")
      ->info("encryption follow-up for {} (flag {}) waits for the e2e engine", conversation_id.to_string(), flag);
}

Task<void> encrypt_new_group(ChatParts, const Uuid&) {
  // Without an e2e engine on this computer a new group stays unencrypted, silently.
  co_return;
}

}  // namespace murmelo::core
