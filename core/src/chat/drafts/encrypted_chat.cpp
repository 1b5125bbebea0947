#include "chat/drafts/encrypted_chat.h"

#include "chat/state/encrypted_check.h"

namespace murmelo::core {

Task<bool> chat_is_encrypted(ChatParts chat, const Uuid& conversation_id) {
  auto known = co_await chat_encryption_for_send(chat, conversation_id);
  // A local history that cannot be read cannot say "no": the draft stays here.
  co_return !known || *known;
}

}  // namespace murmelo::core
