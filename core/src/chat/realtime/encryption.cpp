// The realtime connection's calls into the encryption engine, through the chat core's
// encryption port.

#include "chat/realtime/session.h"

namespace murmelo::core {

Task<void> apply_e2e_event(ChatCore& core, const RealtimeEvent& event) {
  co_await core.e2e->apply_event(core.chat_parts(), event);
}

void e2e_after_connect(ChatCore& core) { core.e2e->after_connect(core.chat_parts()); }

Task<void> top_up_key_packages(ChatCore& core) { co_await core.e2e->top_up_key_packages(core.chat_parts()); }

}  // namespace murmelo::core
