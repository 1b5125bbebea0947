/*
 * Drops one conversation from the locked chat state, then announces it.
 */
#include "people/hooks.h"

namespace murmelo::core::people_hooks {

Task<void> forget_conversation(ChatParts chat, const Uuid& conversation_id) {
  {
    auto state = co_await chat.state.lock();
    state->summaries.erase(conversation_id);
    state->details.erase(conversation_id);
    state->windows.erase(conversation_id);
    state->pins.erase(conversation_id);
    if (state->open_conversation == conversation_id) state->open_conversation.reset();
  }
  // Sent after the block has released the lock, and even when nothing was erased.
  emit_event(chat.out, events::ConversationRemoved{conversation_id});
}

}  // namespace murmelo::core::people_hooks
