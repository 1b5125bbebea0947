// The realtime connection's calls into the encryption engine, through the chat core's
// encryption port.

#include "chat/realtime/session.h"

namespace murmelo::core {

Task<void> apply_e2e_event(ChatCore& core, const RealtimeEvent& event) {
  if (core.e2e) co_await core.e2e->apply_event(core, event);
}

void e2e_after_connect(ChatCore& core) {
  if (core.e2e) core.e2e->after_connect(core);
}

Task<void> top_up_key_packages(ChatCore& core) {
  if (core.e2e) co_await core.e2e->top_up_key_packages(core);
}

}  // namespace murmelo::core
