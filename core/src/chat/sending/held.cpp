/*
 * Searches by message id straight through the copies in the chat state, with no index; the
 * pointers lead into that state, so they hold only while it stays locked and unchanged.
 */
#include "chat/sending/held.h"

namespace murmelo::core {

const Message* find_window_copy(const ChatState& state, MessageId id) {
  const Uuid message_id = id.uuid();
  for (const auto& [chat, window] : state.windows)
    for (const auto& [seq, m] : window.messages)
      if (m.id == message_id) return &m;
  return nullptr;
}

const Message* find_held_message(const ChatState& state, MessageId id) {
  // A window's copy wins over a pinned one, a chat's last message or the open thread's.
  if (const auto* m = find_window_copy(state, id)) return m;
  const Uuid message_id = id.uuid();
  for (const auto& [chat, list] : state.pins)
    for (const auto& m : list)
      if (m.id == message_id) return &m;
  for (const auto& [chat, s] : state.summaries)
    if (s.last_message && s.last_message->id == message_id) return &*s.last_message;
  if (state.open_thread) {
    if (state.open_thread->root.id == message_id) return &state.open_thread->root;
    for (const auto& [seq, m] : state.open_thread->replies)
      if (m.id == message_id) return &m;
  }
  return nullptr;
}

}  // namespace murmelo::core
