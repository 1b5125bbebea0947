#include "e2e_engine/link/hooks.h"

#include "chat/calls/hooks.h"

namespace murmelo::core {

void reset_e2e_worker(ChatCore* chat) {
  if (chat && chat->e2e) chat->e2e->reset_worker(chat);
}

bool chat_group_loads(OpenEngine& engine, const Uuid& chat) {
  auto group = group_for_chat(engine, chat);
  return group && group->has_value();
}

}  // namespace murmelo::core
