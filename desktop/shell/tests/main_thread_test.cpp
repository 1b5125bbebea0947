#include <gtest/gtest.h>
#include <glib.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <thread>

#include "logging/log.h"
#include "shell/main_thread.h"
#include "shell/notifications.h"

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

// The shell's log lines while it lives, kept apart from standard output.
class ShellLog {
 public:
  ShellLog() : log_(murmelo::core::logging::logger("vy_shell")), kept_(log_->sinks()) {
    log_->sinks().assign(1, ring_);
  }
  ~ShellLog() { log_->sinks() = kept_; }
  std::vector<std::string> lines() const { return ring_->last_formatted(); }

 private:
  std::shared_ptr<spdlog::logger> log_;
  std::vector<spdlog::sink_ptr> kept_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> ring_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
};

// A shell method that touches GTK, called from a worker, is caught: an error naming the
// method (a debug build aborts there). On the main thread it passes unremarked.
TEST(MainThread, AShellMethodCalledFromAnotherThreadIsCaught) {
  detail::set_main_thread();
  ShellLog log;
  Notifications notifications;  // not initialised: show() refuses without reaching the service
  EXPECT_FALSE(notifications.show(Notification{}));
  EXPECT_TRUE(log.lines().empty());
#ifdef NDEBUG
  std::thread([&] { EXPECT_FALSE(notifications.show(Notification{})); }).join();
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[error]"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("Notifications::show"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("was called off the main thread"), std::string::npos) << lines[0];
#else
  EXPECT_DEATH(std::thread([&] { (void)notifications.show(Notification{}); }).join(), "");
#endif
}

}  // namespace
}  // namespace vy::shell
