#pragma once
// A notify-one wake-up signal. `notify_one` wakes the longest waiting coroutine, or,
// when none waits, leaves one permit that the next `notified()` takes at once (several
// notifications without a waiter still leave one permit). A woken waiter that is
// destroyed before it resumes hands its wake-up on, so a notification is never lost.
//
// Threading: any thread, any executor.

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <mutex>

#include "runtime/wait_list.h"

namespace murmelo::core {

class Notify {
  struct State;

 public:
  // The wake-up in transit; notifies again when dropped unconsumed.
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&&) noexcept = default;
    Permit& operator=(Permit&&) noexcept;
    ~Permit();
    void consume() { state_.reset(); }

   private:
    friend class Notify;
    explicit Permit(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  Notify();
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  void notify_one();

  template <class Token>
  auto async_wait(Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, Permit)>(
        [state = state_](auto handler) {
          std::unique_lock lock(state->mutex);
          if (state->permit) {
            state->permit = false;
            lock.unlock();
            detail::WaiterFor<decltype(handler), Permit>(std::move(handler)).complete({}, Permit(state));
            return;
          }
          detail::enqueue_waiter(state, &State::waiters, std::move(handler));
        },
        token);
  }

  // Waits for a notification; throws system_error(operation_aborted) when cancelled.
  boost::asio::awaitable<void> notified();

  std::size_t waiters() const;

 private:
  struct State {
    mutable std::mutex mutex;
    bool permit = false;
    detail::WaitList<Permit> waiters;
    static void notify(const std::shared_ptr<State>& self);
  };
  std::shared_ptr<State> state_;
};

}  // namespace murmelo::core
