#include "chat/realtime/hooks.h"

#include "client/core_client.h"

namespace murmelo::core {

void mark_reload_on_open(ChatState& state, const Uuid& conversation_id) {
  state.restored_windows.insert(conversation_id);
}

Task<void> resume_pending_sends(ChatParts) { co_return; }
Task<void> apply_e2e_event(ChatCore&, const RealtimeEvent&) { co_return; }
Task<void> refresh_kept_histories(std::shared_ptr<ChatCore>) { co_return; }

}  // namespace murmelo::core
