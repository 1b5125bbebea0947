/*
 * Answers from the loaded message windows whether a message is someone else's, and passes
 * encrypted deletions and local wipes on to the sending and history code.
 */
#include "chat/deletion/encrypted_delete.h"

#include "history_store/clear.h"
#include "chat/sending/encrypted_road.h"

namespace murmelo::core {

// False covers three cases: nobody signed in, message in no loaded window, or an own message. The
// search walks every window under the state lock.
Task<bool> load_local_encrypted_copy(ChatParts chat, const Uuid& message_id) {
  auto state = co_await chat.state.lock();
  if (!state->own_user_id) co_return false;
  for (const auto& [id, window] : state->windows)
    for (const auto& [seq, m] : window.messages)
      if (m.id == message_id) co_return m.sender_id != *state->own_user_id;
  co_return false;
}

Task<Result<void>> send_encrypted_delete(ChatParts chat, ChatId conversation_id, MessageId message_id) {
  EncryptedChange change;
  change.kind = EncryptedChange::Kind::remove;
  co_return co_await send_encrypted_change(chat, conversation_id, message_id, std::move(change));
}

Task<void> clear_local_history(ChatParts chat, const Uuid& conversation_id, std::int64_t cleared_seq) {
  clear_local_history(chat.session, conversation_id, LocalClearScope{cleared_seq});
  co_return;
}

}  // namespace murmelo::core
