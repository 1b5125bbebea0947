/*
 * Hands a typing notice to the current connection's queue without waiting, holding the slot lock
 * across check and push.
 */
#include "chat/state/realtime_parts.h"

namespace murmelo::core {

void send_typing_frame(RealtimeParts& realtime, const Uuid& conversation_id, events::TypingAction action) {
  std::lock_guard lock(realtime.slot_mutex);
  if (!realtime.typing_slot) return;
  (void)realtime.typing_slot->try_push(TypingEntry{conversation_id, action});
}

}  // namespace murmelo::core
