#include "chat/members/hooks.h"

#include "chat/api/conversations.h"
#include "json/json.h"
#include "logging/log.h"
#include "chat/members/apply.h"
#include "session/session_end.h"

namespace murmelo::core {
void spawn_chat_e2e_task(ChatParts chat, const Uuid& conversation_id, std::uint8_t flag) {
  if (chat.e2e) return chat.e2e->spawn_chat_task(chat, conversation_id, flag);
  // No engine: the follow-up is only noted.
  logging::logger("murmelo_core::chat")
      ->info("encryption follow-up for {} (flag {}) waits for the e2e engine", conversation_id.to_string(), flag);
}

Task<void> encrypt_new_group(ChatParts chat, const Uuid& conversation_id) {
  if (chat.e2e) co_return co_await chat.e2e->encrypt_new_group(chat, conversation_id);
  // Without an e2e engine on this computer a new group stays unencrypted, silently.
  co_return;
}

}  // namespace murmelo::core
