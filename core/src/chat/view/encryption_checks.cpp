/*
 * Finds the chat of a message by scanning what the chat state holds, under its lock, and hands the
 * showing of queued encrypted sends to the parts' encryption port.
 */
#include "chat/view/encryption_checks.h"

namespace murmelo::core {

namespace {

// Windows and replies are keyed by seq, so an id is found by walking them, and the first match
// ends the search.
std::optional<Uuid> chat_of_loaded_message(const ChatState& state, const Uuid& message_id) {
  for (const auto& [chat, window] : state.windows)
    for (const auto& [seq, m] : window.messages)
      if (m.id == message_id) return chat;
  for (const auto& [chat, pins] : state.pins)
    for (const auto& m : pins)
      if (m.id == message_id) return chat;
  if (const auto& t = state.open_thread) {
    if (t->root.id == message_id) return t->root.conversation_id;
    for (const auto& [seq, m] : t->replies)
      if (m.id == message_id) return m.conversation_id;
  }
  return std::nullopt;
}

}  // namespace

Task<std::optional<Uuid>> loaded_message_chat(ChatParts chat, const Uuid& message_id) {
  auto state = co_await chat.state.lock();
  co_return chat_of_loaded_message(*state, message_id);
}

Task<void> emit_outbox_pending(ChatParts chat) {
  co_await chat.e2e.show_outbox_pending(chat);
}

}  // namespace murmelo::core
