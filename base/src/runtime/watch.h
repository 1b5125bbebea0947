#pragma once
// A watch channel: one sender holds the current value, any number of receivers read
// it and wait for the next change. A send that leaves the value equal to the current
// one wakes nobody. Receivers see the latest value, never a queue of values; each
// remembers the version it has seen.
//
// Threading: any thread, any executor. Values are copied out under a short lock.

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/wait_list.h"

namespace murmelo::core {

namespace detail {
template <std::equality_comparable T>
struct WatchState {
  explicit WatchState(T v) : value(std::move(v)) {}
  mutable std::mutex mutex;
  T value;
  std::uint64_t version = 0;
  bool closed = false;
  WaitList<> waiters;

  void wake_all() {
    std::deque<typename WaitList<>::Node> woken;
    {
      std::lock_guard lock(mutex);
      woken = waiters.take_all();
    }
    for (auto& w : woken) w->complete({});
  }
};
}  // namespace detail

template <std::equality_comparable T>
class WatchReceiver {
 public:
  explicit WatchReceiver(std::shared_ptr<detail::WatchState<T>> state)
      : state_(std::move(state)), seen_(current_version()) {}

  // The current value; does not mark it seen.
  T borrow() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  // The current value, marked seen.
  T borrow_and_update() {
    std::lock_guard lock(state_->mutex);
    seen_ = state_->version;
    return state_->value;
  }

  bool has_changed() const { return current_version() != seen_; }

  // Waits until the value differs from the one last seen, marks it seen and returns
  // true; returns false once the sender is gone and nothing new is left. Throws
  // system_error(operation_aborted) when cancelled.
  boost::asio::awaitable<bool> changed() {
    for (;;) {
      {
        std::lock_guard lock(state_->mutex);
        if (state_->version != seen_) {
          seen_ = state_->version;
          co_return true;
        }
        if (state_->closed) co_return false;
      }
      co_await async_wait_newer(seen_, boost::asio::use_awaitable);
    }
  }

 private:
  std::uint64_t current_version() const {
    std::lock_guard lock(state_->mutex);
    return state_->version;
  }

  template <class Token>
  auto async_wait_newer(std::uint64_t seen, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [state = state_, seen](auto handler) {
          std::unique_lock lock(state->mutex);
          if (state->version != seen || state->closed) {
            lock.unlock();
            detail::WaiterFor<decltype(handler)>(std::move(handler)).complete({});
            return;
          }
          detail::enqueue_waiter(state, &detail::WatchState<T>::waiters, std::move(handler));
        },
        token);
  }

  std::shared_ptr<detail::WatchState<T>> state_;
  std::uint64_t seen_;
};

template <std::equality_comparable T>
class WatchSender {
 public:
  explicit WatchSender(T initial) : state_(std::make_shared<detail::WatchState<T>>(std::move(initial))) {}
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  WatchSender(const WatchSender&) = delete;
  WatchSender& operator=(const WatchSender&) = delete;
  ~WatchSender() { close(); }

  // Stores the value; wakes the receivers only when it differs. Returns whether it did.
  bool send(T value) {
    return send_if_modified([&](T& current) {
      if (current == value) return false;
      current = std::move(value);
      return true;
    });
  }

  // Lets `modify` change the value in place; it returns whether it changed it.
  template <class F>
  bool send_if_modified(F&& modify) {
    {
      std::lock_guard lock(state_->mutex);
      if (!modify(state_->value)) return false;
      ++state_->version;
    }
    state_->wake_all();
    return true;
  }

  T borrow() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  // A receiver that has seen the current value.
  WatchReceiver<T> subscribe() const { return WatchReceiver<T>(state_); }

  std::size_t receivers_waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiters.size();
  }

 private:
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
    }
    state_->wake_all();
  }
  std::shared_ptr<detail::WatchState<T>> state_;
};

}  // namespace murmelo::core
