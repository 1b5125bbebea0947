#include "chat/state/chat_state.h"

namespace murmelo::core {

void raise_to(std::unordered_map<Uuid, std::int64_t>& counters, const Uuid& key, std::int64_t value) {
  auto [it, added] = counters.try_emplace(key, value);
  if (!added && it->second < value) it->second = value;
}

Task<ChatStateGuard> ChatStateCell::lock() {
  auto guard = co_await mutex_.lock();
  co_return ChatStateGuard(std::move(guard), &state_);
}

}  // namespace murmelo::core
