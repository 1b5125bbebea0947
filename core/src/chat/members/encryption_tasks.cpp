/*
 * Passes both encryption follow-ups to the encryption port, wrapping the conversation id as a
 * ChatId.
 */
#include "chat/members/encryption_tasks.h"

#include "chat/conversation/conversation_fetch.h"
#include "chat/members/apply.h"
#include "json/json.h"
#include "logging/log.h"
#include "session/session_end.h"

namespace murmelo::core {
void spawn_chat_e2e_task(ChatParts chat, const Uuid& conversation_id, EncryptionPort::ChatTaskCause cause) {
  chat.e2e.spawn_chat_task(chat, ChatId::of(conversation_id), cause);
}

// Waits until the port is done, unlike the spawn above, and returns no outcome.
Task<void> encrypt_new_group(ChatParts chat, const Uuid& conversation_id) {
  co_await chat.e2e.encrypt_new_group(chat, ChatId::of(conversation_id));
}

}  // namespace murmelo::core
