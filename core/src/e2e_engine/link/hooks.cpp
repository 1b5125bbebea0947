#include "e2e_engine/link/hooks.h"

#include <atomic>

#include "chat/calls/hooks.h"

namespace murmelo::core {

namespace {
std::atomic<void (*)(ChatCore*)> installed_reset{nullptr};
}  // namespace

void install_e2e_worker_reset(void (*reset)(ChatCore*)) { installed_reset = reset; }

void reset_e2e_worker(ChatCore* chat) {
  if (auto reset = installed_reset.load(); reset && chat) reset(chat);
}

bool chat_group_loads(OpenEngine& engine, const Uuid& chat) {
  auto group = group_for_chat(engine, chat);
  return group && group->has_value();
}

}  // namespace murmelo::core
