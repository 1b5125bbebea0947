// Work spread over threads: every item once, whatever the processors and the
// item count; a failing item reaches the caller; one processor runs inline.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "mls/parallel.h"

namespace murmelo::e2e::mls {
namespace {

TEST(ParallelFor, EveryItemRunsOnce) {
  for (std::size_t count : {0u, 1u, 15u, 16u, 33u, 100u, 1001u}) {
    for (std::size_t min_share : {0u, 1u, 16u}) {
      SCOPED_TRACE(testing::Message() << count << " items, shares of " << min_share);
      std::vector<std::atomic<int>> runs(count);
      parallel_for(count, min_share, [&](std::size_t i) { runs[i].fetch_add(1); });
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
    }
  }
}

TEST(ParallelFor, AFailingItemReachesTheCaller) {
  // Items fail on several threads at once; one failure comes back, after every
  // thread has stopped (the counter they write to is gone once this returns).
  for (std::size_t every : {1u, 7u, 500u}) {
    SCOPED_TRACE(every);
    std::atomic<int> ran{0};
    EXPECT_THROW(parallel_for(1000, 4,
                              [&](std::size_t i) {
                                ran.fetch_add(1);
                                if (i % every == every - 1) throw std::runtime_error("item failed");
                              }),
                 std::runtime_error);
    EXPECT_GE(ran.load(), 1);
  }
}

// A thread pinned to one processor (taskset -c with one core) does all the work
// itself.
TEST(ParallelFor, OneProcessorRunsOnTheCallingThread) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const auto caller = std::this_thread::get_id();
  std::atomic<int> elsewhere{0};
  parallel_for(1000, 1, [&](std::size_t) {
    if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
  });
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(elsewhere.load(), 0);
}

}  // namespace
}  // namespace murmelo::e2e::mls
