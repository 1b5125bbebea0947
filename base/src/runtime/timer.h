#pragma once
// Timers for coroutines on the runtime.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <optional>
#include <type_traits>
#include <variant>

namespace murmelo::core {

// Sleeps on the current executor; a cancellation ends the sleep by exception.
inline boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

// Runs `task` with a deadline. The task's value, or nothing when the time ran out
// first (the task is then cancelled at its wait and unwound before this returns).
template <class T>
auto with_timeout(std::chrono::steady_clock::duration limit, boost::asio::awaitable<T> task)
    -> boost::asio::awaitable<std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>> {
  using namespace boost::asio::experimental::awaitable_operators;
  // Named values around co_await: g++ 12 mishandles temporaries there.
  auto sleeper = sleep_for(limit);
  auto race = std::move(task) || std::move(sleeper);
  auto result = co_await std::move(race);
  if constexpr (std::is_void_v<T>) {
    co_return result.index() == 0;
  } else {
    if (result.index() == 0) co_return std::optional<T>(std::move(std::get<0>(result)));
    co_return std::optional<T>();
  }
}

}  // namespace murmelo::core
