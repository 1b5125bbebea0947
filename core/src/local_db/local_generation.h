#pragma once
// Orders the writes of the local copy. Each snapshot carries a generation taken under
// the chat-state lock, so a later generation holds a later state; a write skips a
// snapshot that is not newer than the last one written, so a stale snapshot that lost
// a race never overwrites a newer row. Ending a local session fences: no snapshot
// taken before the fence is written after it, and a write in progress finishes first.
//
// Threading: any thread. The lock is held for one whole database write, taken after
// the session lock and before the store's lock.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <type_traits>

namespace murmelo::core {

class LocalGeneration {
 public:
  // A generation later than every one handed out before.
  std::uint64_t next() { return counter_.fetch_add(1, std::memory_order_relaxed) + 1; }

  // Waits for a write in progress; every snapshot taken before this call is stale after it.
  void fence() {
    std::lock_guard lock(mutex_);
    last_written_ = std::max(last_written_, next());
  }

  // Runs `write` under the lock when `generation` is newer than the last snapshot
  // written (or fenced); none when it was stale. A failed write keeps the mark, so an
  // older snapshot may still replace the row that the failure left in place.
  template <class F>
  auto write_if_newer(std::uint64_t generation, F&& write) -> std::optional<std::invoke_result_t<F&>> {
    std::lock_guard lock(mutex_);
    if (generation <= last_written_) return std::nullopt;
    auto result = write();
    if (result) last_written_ = generation;
    return result;
  }

 private:
  std::mutex mutex_;
  std::atomic<std::uint64_t> counter_{0};
  std::uint64_t last_written_ = 0;
};

}  // namespace murmelo::core
