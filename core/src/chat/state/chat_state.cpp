/*
 * Ties each locked pass over the chat state to the queue its events wait in.
 */
#include "chat/state/chat_state.h"

#include "chat/state/event_queue.h"

namespace murmelo::core {

void raise_to(std::unordered_map<Uuid, std::int64_t>& counters, const Uuid& key, std::int64_t value) {
  // A new key takes the value as given, even a negative one; only an existing counter is compared.
  auto [it, added] = counters.try_emplace(key, value);
  if (!added && it->second < value) it->second = value;
}

ChatStateGuard::ChatStateGuard(AsyncMutex::Guard guard, ChatState* state, EventQueue* queue)
    : guard_(std::move(guard)), state_(state), queue_(queue) {
  if (queue_) queue_->hold();
}

ChatStateGuard::~ChatStateGuard() {
  guard_.unlock();
  // A moved-from guard has a null queue, so each hold gets one release.
  if (queue_) queue_->release();
}

Task<ChatStateGuard> ChatStateCell::lock() {
  auto guard = co_await mutex_.lock();
  co_return ChatStateGuard(std::move(guard), &state_, queue_);
}

}  // namespace murmelo::core
