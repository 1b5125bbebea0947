/*
 * Keeps a wake-up in motion until a waiter consumes it: it travels as a Permit, and one dropped
 * unconsumed calls `State::notify` again, which wakes the next waiter or stores the single permit.
 */
#include "runtime/notify.h"

namespace murmelo::core {

Notify::Notify() : state_(std::make_shared<State>()) {}

Notify::Permit& Notify::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    if (auto s = std::move(state_)) State::notify(s);
    state_ = std::move(other.state_);
  }
  return *this;
}

Notify::Permit::~Permit() {
  if (auto s = std::move(state_)) State::notify(s);
}

void Notify::State::notify(const std::shared_ptr<State>& self) {
  detail::WaitList<Permit>::Node next;
  {
    std::lock_guard lock(self->mutex);
    next = self->waiters.pop();
    if (!next) {
      self->permit = true;
      return;
    }
  }
  next->complete({}, Permit(self));
}

void Notify::notify_one() { State::notify(state_); }

boost::asio::awaitable<void> Notify::notified() {
  Permit permit = co_await async_wait(boost::asio::use_awaitable);
  // Must come before the permit is destroyed, or its destructor would notify again and pass on a
  // wake-up already used.
  permit.consume();
}

std::size_t Notify::waiters() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiters.size();
}

}  // namespace murmelo::core
