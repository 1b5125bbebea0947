/*
 * Hands one lock among coroutines through a State that the mutex and its guards share. Dropping a
 * guard that owns the lock calls `release`, which passes ownership to the first waiter or clears
 * `locked`.
 */
#include "runtime/async_mutex.h"

namespace murmelo::core {

AsyncMutex::AsyncMutex() : state_(std::make_shared<State>()) {}

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    state_ = std::move(other.state_);
  }
  return *this;
}

AsyncMutex::Guard::~Guard() { unlock(); }

void AsyncMutex::Guard::unlock() {
  // Moving the pointer out first empties the guard, so a second unlock or the destructor does
  // nothing.
  if (auto state = std::move(state_)) State::release(state);
}

void AsyncMutex::State::release(const std::shared_ptr<State>& self) {
  detail::WaitList<Guard>::Node next;
  {
    std::lock_guard lock(self->mutex);
    next = self->waiters.pop();
    // With a waiter the lock passes straight to it and stays taken.
    if (!next) self->locked = false;
  }
  // Runs after the mutex is released, since a Guard dropped on this path would lock it again.
  if (next) next->complete({}, Guard(self));
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(state_->mutex);
  if (state_->locked) return std::nullopt;
  state_->locked = true;
  return Guard(state_);
}

bool AsyncMutex::is_locked() const {
  std::lock_guard lock(state_->mutex);
  return state_->locked;
}

std::size_t AsyncMutex::waiters() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiters.size();
}

}  // namespace murmelo::core
