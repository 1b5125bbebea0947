#include "membership/hooks.h"

#include "chat_api/conversations.h"
#include "json/json.h"
#include "logging/log.h"
#include "membership/apply.h"
#include "session/session_end.h"

namespace murmelo::core {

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
