#pragma once
// Crossing onto the GTK main thread. GTK, the web views, the tray and the windows are
// touched only there; tasks on other threads post closures or await their results.

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <source_location>
#include <type_traits>
#include <utility>

namespace vy::shell {

// True on the thread that runs the GTK main loop (the thread that made the App).
bool on_main_thread();

// The top of every shell method that touches GTK or WebKit: a call from another thread
// is a fault of the program, logged as an error (target "vy_shell") naming the method;
// a debug build (no NDEBUG) then aborts.
void assert_main_thread(std::source_location where = std::source_location::current());

// Runs `fn` on the main thread: at once when called there, else from the main loop
// soon. Never blocks the caller.
void post_to_main(std::function<void()> fn);

// Runs `fn` on the main thread and hands its result to `done` on the main thread.
template <class F, class Done>
void run_on_main(F fn, Done done) {
  post_to_main([fn = std::move(fn), done = std::move(done)]() mutable {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      fn();
      done();
    } else {
      done(fn());
    }
  });
}

// Runs `fn` on the main thread and returns a future of its result (an exception
// thrown by `fn` is stored in the future). Do not wait on the future from the main
// thread unless called there (then `fn` has already run).
template <class F>
auto invoke_on_main(F fn) -> std::future<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  post_to_main([fn = std::move(fn), promise]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        promise->set_value();
      } else {
        promise->set_value(fn());
      }
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  return future;
}

namespace detail {
// Called by the App on the main thread when it is built and when its loop runs.
void set_main_thread();
}  // namespace detail

}  // namespace vy::shell
