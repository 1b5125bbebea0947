#include "chat/sending/encrypted_road.h"

#include "api/error_codes.h"
#include "chat/local_history/encrypted_check.h"
#include "chat/sending/held.h"

namespace murmelo::core {
Task<Result<void>> ensure_chat_encrypted(ChatParts chat, const Uuid& conversation_id) {
  co_return co_await chat.e2e.ensure_chat_encrypted(chat, conversation_id);
}

bool chat_is_encrypted(const ChatState& state, const Uuid& conversation_id) {
  if (auto s = state.summaries.find(conversation_id); s != state.summaries.end() && s->second.encrypted) return true;
  if (auto d = state.details.find(conversation_id); d != state.details.end() && d->second.encrypted) return true;
  return false;
}

Task<Result<std::optional<Uuid>>> find_loaded_message(ChatParts chat, const Uuid& message_id) {
  Uuid conversation_id;
  {
    auto state = co_await chat.state.lock();
    const Message* m = find_held_message(*state, message_id);
    if (!m) co_return std::nullopt;
    if (m->kind == MessageKind::encrypted || chat_is_encrypted(*state, m->conversation_id)) co_return m->conversation_id;
    conversation_id = m->conversation_id;
  }
  // The chat state says plain; the local history may know better.
  auto encrypted = co_await chat_encryption_for_send(chat, conversation_id);
  if (!encrypted) co_return std::unexpected(std::move(encrypted.error()));
  if (*encrypted) co_return conversation_id;
  co_return std::nullopt;
}

Task<Result<void>> send_encrypted_text(ChatParts chat, const PendingMessage& entry) {
  co_return co_await chat.e2e.send_text(chat, entry);
}

Task<Result<void>> send_encrypted_poll(ChatParts chat, const Uuid& conversation_id, std::string question,
                                       std::vector<std::string> options, bool multi) {
  co_return co_await chat.e2e.send_poll(chat, conversation_id, std::move(question), std::move(options), multi);
}

Task<Result<void>> send_encrypted_change(ChatParts chat, const Uuid& conversation_id, const Uuid& message_id,
                                         EncryptedChange change) {
  co_return co_await chat.e2e.send_change(chat, conversation_id, message_id, std::move(change));
}

Task<bool> retry_encrypted_send(ChatParts chat, const Uuid& client_msg_id) {
  co_return co_await chat.e2e.retry_send(chat, client_msg_id);
}
Task<void> remove_outgoing_batch(ChatParts chat, const Uuid& client_msg_id) {
  co_await chat.e2e.remove_batch(chat, client_msg_id);
}
Task<Result<void>> drop_journaled_message(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id) {
  co_return co_await chat.e2e.drop_journaled(chat, conversation_id, client_msg_id);
}

}  // namespace murmelo::core
