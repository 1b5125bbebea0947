#pragma once
// Waiting in tests for something to happen: a condition polled until it holds, never a
// fixed sleep. The bound only ends a test that would otherwise hang, so it is long
// enough for a machine whose every core is busy (or a sanitized build); a passing test
// never reaches it.

#include <chrono>
#include <thread>

namespace vy::testing {

// The bound for a wait that expects its condition to come true.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(90);

// Calls `done` until it returns true or `limit` has passed; whether it came true.
template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds limit = kPatience,
                std::chrono::milliseconds poll = std::chrono::milliseconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace vy::testing
