// The last save at exit: awaited when quick, and when a loaded machine makes it take
// seconds; dropped at the limit when slower.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "program/startup.h"

namespace vy::desktop {
namespace {

using namespace std::chrono_literals;

murmelo::core::Task<void> save_taking(std::chrono::milliseconds d, std::atomic<bool>& done) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  co_await timer.async_wait(boost::asio::use_awaitable);
  done = true;
}

TEST(ExitSave, QuickSaveIsAwaitedSlowSaveIsDropped) {
  murmelo::core::Runtime runtime({2, 1});
  std::atomic<bool> quick{false}, slow{false};
  save_before_exit(runtime, save_taking(10ms, quick));
  EXPECT_TRUE(quick);
  save_before_exit(runtime, save_taking(3s, slow), 100ms);
  EXPECT_FALSE(slow);
  // A second exit request saves again.
  quick = false;
  save_before_exit(runtime, save_taking(1ms, quick));
  EXPECT_TRUE(quick);
  // Seconds on a loaded machine: still awaited.
  std::atomic<bool> loaded{false};
  save_before_exit(runtime, save_taking(2500ms, loaded));
  EXPECT_TRUE(loaded);
}

}  // namespace
}  // namespace vy::desktop
