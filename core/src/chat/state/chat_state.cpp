#include "chat/state/chat_state.h"

namespace murmelo::core {

Task<ChatStateGuard> ChatStateCell::lock() {
  auto guard = co_await mutex_.lock();
  co_return ChatStateGuard(std::move(guard), &state_);
}

}  // namespace murmelo::core
