#include "chat/realtime/hooks.h"

#include "client/core_client.h"
#include "chat/sending/encrypted_road.h"

namespace murmelo::core {

void mark_reload_on_open(ChatState& state, const Uuid& conversation_id) {
  state.restored_windows.insert(conversation_id);
}


Task<void> resume_encrypted_send(ChatParts chat, const Uuid& client_msg_id) {
  (void)co_await retry_encrypted_send(chat, client_msg_id);
}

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
std::vector<Uuid> queued_encrypted_sends(ChatParts chat) {
  if (installed().queued_sends) return installed().queued_sends(chat);
  return {};
}

Task<void> top_up_key_packages(ChatCore& core) {
  if (installed().top_up_key_packages) co_await installed().top_up_key_packages(core);
}

}  // namespace murmelo::core
