#pragma once
// An async mutex for coroutines on the runtime. Waiters get the lock in the order
// they asked (FIFO). `lock()` yields a move-only Guard; the lock is released when the
// guard goes, so a coroutine destroyed or cancelled at any wait gives it back: a
// waiter cancelled in the queue leaves it, and a guard handed to a coroutine that is
// destroyed before it resumes is released with the lost completion.
//
// Threading: any thread, any executor. The mutex must outlive its waiters' wait
// (guards keep the internal state alive on their own).

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>

#include "runtime/wait_list.h"

namespace murmelo::core {

class AsyncMutex {
  struct State;

 public:
  class [[nodiscard]] Guard {
   public:
    Guard() = default;
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    ~Guard();
    // Releases early; the guard is empty after.
    void unlock();
    bool owns_lock() const { return state_ != nullptr; }
    explicit operator bool() const { return owns_lock(); }

   private:
    friend class AsyncMutex;
    explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  AsyncMutex();
  ~AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Completion signature void(error_code, Guard); operation_aborted when cancelled.
  template <class Token>
  auto async_lock(Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, Guard)>(
        [state = state_](auto handler) {
          std::unique_lock lock(state->mutex);
          if (!state->locked) {
            state->locked = true;
            lock.unlock();
            detail::WaiterFor<decltype(handler), Guard>(std::move(handler)).complete({}, Guard(state));
            return;
          }
          detail::enqueue_waiter(state, &State::waiters, std::move(handler));
        },
        token);
  }

  // co_await mutex.lock(): throws system_error(operation_aborted) when cancelled.
  boost::asio::awaitable<Guard> lock() { return async_lock(boost::asio::use_awaitable); }

  std::optional<Guard> try_lock();
  bool is_locked() const;
  std::size_t waiters() const;

 private:
  struct State {
    mutable std::mutex mutex;
    bool locked = false;
    detail::WaitList<Guard> waiters;
    static void release(const std::shared_ptr<State>& self);
  };
  std::shared_ptr<State> state_;
};

}  // namespace murmelo::core
