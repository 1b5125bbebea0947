#pragma once
// A flag raised from any thread that a coroutine can wait on: a saver that waits for
// the flag instead of looking at it on a fixed beat wakes only when there is something
// to save. The atomic's own calls, so that raising it reads as before.
//
// Threading: any thread, any executor.

#include <boost/asio/awaitable.hpp>

#include <atomic>

#include "runtime/notify.h"

namespace murmelo::core {

class DirtyFlag {
 public:
  DirtyFlag() = default;
  explicit DirtyFlag(bool up) : up_(up) {}
  DirtyFlag(const DirtyFlag&) = delete;
  DirtyFlag& operator=(const DirtyFlag&) = delete;

  void store(bool up) {
    if (!up) up_.store(false);
    else if (!up_.exchange(true)) raised_.notify_one();
  }
  bool exchange(bool up) {
    bool was = up_.exchange(up);
    if (up && !was) raised_.notify_one();
    return was;
  }
  bool load() const { return up_.load(); }
  operator bool() const { return load(); }  // NOLINT(google-explicit-constructor): reads as the atomic did
  DirtyFlag& operator=(bool up) {
    store(up);
    return *this;
  }

  // The coroutines waiting in raised().
  std::size_t waiters() const { return raised_.waiters(); }

  // Returns once the flag is up (at once when it is); throws operation_aborted when
  // cancelled.
  boost::asio::awaitable<void> raised() {
    // a wake-up left over from a raise already taken finds it down and waits again
    while (!up_.load()) co_await raised_.notified();
  }

 private:
  std::atomic<bool> up_{false};
  Notify raised_;
};

}  // namespace murmelo::core
