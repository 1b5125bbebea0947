#include "e2e_engine/link/hooks.h"

#include "groups/groups.h"

namespace murmelo::core {

void reset_e2e_worker(ChatCore* chat) {
  if (chat && chat->e2e) chat->e2e->reset_worker(chat);
}

bool chat_group_loads(OpenEngine& engine, const Uuid& chat) {
  auto group = e2e::groups::group_for_chat(engine.store, chat.to_string());
  return group && group->has_value();
}

}  // namespace murmelo::core
