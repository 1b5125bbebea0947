#pragma once
// A stand-in for the realtime session's typing queue (at most 16 waiting), so the
// tests can read what the typing command offered.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "events/chat_event.h"

namespace murmelo::core {

using json::Uuid;

class TestTypingQueue {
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


}  // namespace murmelo::core
