#include "chat/sending/encrypted_road.h"

#include "api/error_codes.h"
#include "chat/local_history/encrypted_check.h"
#include "chat/sending/held.h"

namespace murmelo::core {
Task<Result<void>> ensure_chat_encrypted(ChatParts chat, ChatId conversation_id) {
  co_return co_await chat.e2e.ensure_chat_encrypted(chat, conversation_id);
}

bool chat_is_encrypted(const ChatState& state, ChatId conversation_id) {
  const Uuid id = conversation_id.uuid();
  if (auto s = state.summaries.find(id); s != state.summaries.end() && s->second.encrypted) return true;
  if (auto d = state.details.find(id); d != state.details.end() && d->second.encrypted) return true;
  return false;
}

Task<Result<std::optional<ChatId>>> find_loaded_message(ChatParts chat, MessageId message_id) {
  ChatId conversation_id;
  {
    auto state = co_await chat.state.lock();
    const Message* m = find_held_message(*state, message_id);
    if (!m) co_return std::nullopt;
    conversation_id = ChatId::of(m->conversation_id);
    if (m->kind == MessageKind::encrypted || chat_is_encrypted(*state, conversation_id)) co_return conversation_id;
  }
  // The chat state says plain; the local history may know better.
  auto encrypted = co_await chat_encryption_for_send(chat, conversation_id.uuid());
  if (!encrypted) co_return std::unexpected(std::move(encrypted.error()));
  if (*encrypted) co_return conversation_id;
  co_return std::nullopt;
}

Task<Result<void>> send_encrypted_text(ChatParts chat, const PendingMessage& entry) {
  co_return co_await chat.e2e.send_text(chat, entry);
}

Task<Result<void>> send_encrypted_poll(ChatParts chat, ChatId conversation_id, std::string question,
                                       std::vector<std::string> options, bool multi) {
  co_return co_await chat.e2e.send_poll(chat, conversation_id, std::move(question), std::move(options), multi);
}

Task<Result<void>> send_encrypted_change(ChatParts chat, ChatId conversation_id, MessageId message_id,
                                         EncryptedChange change) {
  co_return co_await chat.e2e.send_change(chat, conversation_id, message_id, std::move(change));
}

Task<bool> retry_encrypted_send(ChatParts chat, MessageId client_msg_id) {
  co_return co_await chat.e2e.retry_send(chat, client_msg_id);
}
Task<void> remove_outgoing_batch(ChatParts chat, MessageId client_msg_id) {
  co_await chat.e2e.remove_batch(chat, client_msg_id);
}
Task<Result<void>> drop_journaled_message(ChatParts chat, ChatId conversation_id, MessageId client_msg_id) {
  co_return co_await chat.e2e.drop_journaled(chat, conversation_id, client_msg_id);
}

}  // namespace murmelo::core
