#pragma once
// The core's call bookkeeping: the set of running group calls it has seen, and the
// one call this device has joined. Each sits behind a plain mutex of its own, held
// for one lookup, copy or replacement and never across a wait.

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "realtime/calls.h"

namespace murmelo::core {

inline constexpr std::size_t kLiveCallsMax = 64;

struct JoinedCall {
  Uuid call_id;
  Uuid conversation_id;
  std::uint64_t epoch = 0;  // of the keys last handed to the user interface
  std::optional<Uuid> device_id;
  friend bool operator==(const JoinedCall&, const JoinedCall&) = default;
};

class CallState {
 public:
  // A running group call enters the set, anything else leaves it. Emptied whole when
  // full, so a set of stale ids never grows.
  void track_live_call(const Call& call) {
    std::lock_guard lock(live_mutex_);
    if (call.group && call.status != CallStatus::ended) {
      if (live_.size() >= kLiveCallsMax) live_.clear();
      live_.insert(call.id);
    } else {
      live_.erase(call.id);
    }
  }
  bool is_live(const Uuid& call_id) const {
    std::lock_guard lock(live_mutex_);
    return live_.contains(call_id);
  }
  std::size_t live_count() const {
    std::lock_guard lock(live_mutex_);
    return live_.size();
  }

  void replace_joined_call(JoinedCall call) {
    std::lock_guard lock(joined_mutex_);
    joined_ = std::move(call);
  }
  std::optional<JoinedCall> copy_joined_call() const {
    std::lock_guard lock(joined_mutex_);
    return joined_;
  }
  // Compare and empty in one hold, so a newer join is never undone.
  bool clear_joined_call_if(const Uuid& call_id) {
    std::lock_guard lock(joined_mutex_);
    if (!joined_ || joined_->call_id != call_id) return false;
    joined_.reset();
    return true;
  }
  bool set_joined_call_epoch_if(const Uuid& call_id, std::uint64_t epoch) {
    std::lock_guard lock(joined_mutex_);
    if (!joined_ || joined_->call_id != call_id) return false;
    joined_->epoch = epoch;
    return true;
  }

 private:
  mutable std::mutex live_mutex_;
  std::unordered_set<Uuid> live_;
  mutable std::mutex joined_mutex_;
  std::optional<JoinedCall> joined_;
};

}  // namespace murmelo::core
