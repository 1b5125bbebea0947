#include "chat/realtime/hooks.h"

#include "client/core_client.h"

namespace murmelo::core {

void mark_reload_on_open(ChatState& state, const Uuid& conversation_id) {
  state.restored_windows.insert(conversation_id);
}

Task<void> resume_pending_sends(ChatParts) { co_return; }
namespace {
RealtimeE2e& installed() {
  static RealtimeE2e hooks;
  return hooks;
}
}  // namespace

void install_realtime_e2e(RealtimeE2e hooks) { installed() = std::move(hooks); }

Task<void> apply_e2e_event(ChatCore& core, const RealtimeEvent& event) {
  if (installed().apply_event) co_await installed().apply_event(core, event);
}

void e2e_after_connect(ChatCore& core) {
  if (installed().after_connect) installed().after_connect(core);
}
Task<void> refresh_kept_histories(std::shared_ptr<ChatCore>) { co_return; }

}  // namespace murmelo::core
