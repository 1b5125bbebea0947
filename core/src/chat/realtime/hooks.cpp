/*
 * Forwards the realtime connection's encryption work to the core's encryption port, where a
 * missing port means no work or an empty list. Marking a chat for reload only records its id in
 * the shared state, so repeating it changes nothing.
 */
#include "chat/realtime/hooks.h"

#include "chat/core/core.h"
#include "chat/sending/encrypted_road.h"

namespace murmelo::core {

void mark_reload_on_open(ChatState& state, const Uuid& conversation_id) {
  state.restored_windows.insert(conversation_id);
}


// The retry's result is dropped, so callers cannot tell whether it succeeded.
Task<void> resume_encrypted_send(ChatParts chat, const Uuid& client_msg_id) {
  (void)co_await retry_encrypted_send(chat, client_msg_id);
}

Task<void> apply_e2e_event(ChatCore& core, const RealtimeEvent& event) {
  if (core.e2e) co_await core.e2e->apply_event(core, event);
}

void e2e_after_connect(ChatCore& core) {
  if (core.e2e) core.e2e->after_connect(core);
}

std::vector<Uuid> queued_encrypted_sends(ChatParts chat) {
  if (chat.e2e) return chat.e2e->queued_sends(chat);
  return {};
}

Task<void> top_up_key_packages(ChatCore& core) {
  if (core.e2e) co_await core.e2e->top_up_key_packages(core);
}

}  // namespace murmelo::core
