#include <gtest/gtest.h>
#include <glib.h>

#include <thread>

#include "shell/main_thread.h"

namespace vy::shell {
namespace {

// A task on another thread runs work on the main loop and waits for its result.
TEST(MainThread, WorkerAwaitsAResultComputedOnTheMainLoop) {
  detail::set_main_thread();
  ASSERT_TRUE(on_main_thread());
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread::id main_id = std::this_thread::get_id();
  std::thread::id ran_on;
  int result = 0;
  bool callback_on_main = false;
  std::thread worker([&] {
    EXPECT_FALSE(on_main_thread());
    auto f = invoke_on_main([&] {
      ran_on = std::this_thread::get_id();
      return 6 * 7;
    });
    result = f.get();
    auto failing = invoke_on_main([]() -> int { throw std::runtime_error("no"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
    run_on_main([] { return 5; }, [&](int v) {
      callback_on_main = on_main_thread() && v == 5;
      g_main_loop_quit(loop);
    });
  });
  g_main_loop_run(loop);
  worker.join();
  g_main_loop_unref(loop);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(ran_on, main_id);
  EXPECT_TRUE(callback_on_main);
}

// Work posted while the main loop is not running waits for it: it never runs on the
// posting thread.
TEST(MainThread, WorkPostedBeforeTheLoopRunsRunsOnTheMainThread) {
  detail::set_main_thread();
  std::thread::id ran_on;
  bool ran = false;
  std::thread worker([&] {
    post_to_main([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    });
  });
  worker.join();
  while (!ran) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(MainThread, PostingOnTheMainThreadRunsAtOnce) {
  detail::set_main_thread();
  int n = 0;
  post_to_main([&] { ++n; });
  EXPECT_EQ(n, 1);
  EXPECT_EQ(invoke_on_main([] { return 3; }).get(), 3);
}

}  // namespace
}  // namespace vy::shell
