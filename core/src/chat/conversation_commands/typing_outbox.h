#pragma once
// The queue through which typing signals leave with the realtime session: each
// session makes one (at most 16 waiting) and puts it into the core's outbox, behind a
// lock of its own; between sessions the outbox holds none.
//
// Threading: any task; offering never waits.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "events/chat_event.h"

namespace murmelo::core {

using json::Uuid;

class TypingQueue {
 public:
  static constexpr std::size_t capacity = 16;
  // False when full or closed: the signal is dropped.
  bool try_push(const Uuid& conversation_id, events::TypingAction action) {
    std::lock_guard lock(mutex_);
    if (closed_ || items_.size() >= capacity) return false;
    items_.emplace_back(conversation_id, action);
    return true;
  }
  std::optional<std::pair<Uuid, events::TypingAction>> try_pop() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    auto item = items_.front();
    items_.pop_front();
    return item;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

 private:
  std::mutex mutex_;
  std::deque<std::pair<Uuid, events::TypingAction>> items_;
  bool closed_ = false;
};

struct TypingOutbox {
  std::mutex mutex;
  std::shared_ptr<TypingQueue> sender;
};

}  // namespace murmelo::core
