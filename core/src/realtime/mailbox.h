#pragma once
// A small bounded queue between tasks on any executors: producers never wait (a full
// or closed queue refuses), the consumer polls it and waits for the next push.
//
// Threading: any thread; the items are moved under a short lock.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "runtime/notify.h"

namespace murmelo::core {

template <class T>
class Mailbox {
 public:
  explicit Mailbox(std::size_t capacity) : capacity_(capacity) {}

  bool try_push(T item) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || items_.size() >= capacity_) return false;
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return true;
  }
  std::optional<T> try_pop() {
    std::optional<T> out;
    {
      std::lock_guard lock(mutex_);
      if (items_.empty()) return std::nullopt;
      out.emplace(std::move(items_.front()));
      items_.pop_front();
    }
    taken_.notify_one();
    return out;
  }
  // Refuses later pushes; what is queued can still be taken.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    taken_.notify_one();
  }
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  // Wakes after a push (possibly one already taken: poll again).
  Notify& ready() { return ready_; }
  // Wakes after a take or a close.
  Notify& taken() { return taken_; }

 private:
  mutable std::mutex mutex_;
  std::deque<T> items_;
  std::size_t capacity_;
  bool closed_ = false;
  Notify ready_;
  Notify taken_;
};

}  // namespace murmelo::core
