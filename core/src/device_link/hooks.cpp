#include "device_link/hooks.h"

#include "calls/hooks.h"

namespace murmelo::core {

void reset_e2e_worker(ChatCore*) {}

bool chat_group_loads(OpenEngine& engine, const Uuid& chat) {
  auto group = group_for_chat(engine, chat);
  return group && group->has_value();
}

}  // namespace murmelo::core
