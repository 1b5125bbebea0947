#pragma once
// The async runtime: one multi-threaded io_context for coroutines and a separate pool
// for blocking work (SQLite, file I/O, image work), so that a worker never blocks.
// Tasks are spawned each on a strand of their own; a task's handle can cancel it at
// whatever it awaits, and the task's frame then unwinds, releasing what it holds.
//
// Threading: the Runtime object is made and destroyed on one thread that is neither a
// worker nor a blocking thread; everything else may be called from any thread.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "runtime/watch.h"

namespace murmelo::core {

using Executor = boost::asio::any_io_executor;
template <class T = void>
using Task = boost::asio::awaitable<T>;

struct RuntimeOptions {
  unsigned workers = 0;           // 0: one per core, at least 2
  unsigned blocking_threads = 4;  // the blocking pool
};

// A spawned task. Copies refer to the same task; dropping the handle leaves the task
// running (use ScopedTask to cancel on drop).
class TaskHandle {
 public:
  TaskHandle() = default;

  // Asks the task to stop at its current (or next) wait. Safe from any thread.
  void cancel() const;
  bool done() const;
  // Waits until the task has ended, however it ended.
  Task<void> wait() const;
  // An exception the task ended with, other than its own cancellation.
  std::exception_ptr failure() const;

 private:
  friend class Runtime;
  friend TaskHandle spawn(const Executor& executor, Task<void> task, std::string name);
  struct State;
  std::shared_ptr<State> state_;
};

// Cancels its task when it goes.
class ScopedTask {
 public:
  ScopedTask() = default;
  explicit ScopedTask(TaskHandle handle) : handle_(std::move(handle)) {}
  ScopedTask(ScopedTask&&) noexcept = default;
  ScopedTask& operator=(ScopedTask&& other) noexcept {
    if (this != &other) {
      handle_.cancel();
      handle_ = std::move(other.handle_);
      other.handle_ = TaskHandle();
    }
    return *this;
  }
  ~ScopedTask() { handle_.cancel(); }
  const TaskHandle& handle() const { return handle_; }

 private:
  TaskHandle handle_;
};

// Starts `task` on a new strand of `executor`. A task that ends with an exception
// other than its own cancellation has it logged under the given name.
TaskHandle spawn(const Executor& executor, Task<void> task, std::string name = "task");

// Runs `fn` on `pool` and resumes the awaiting coroutine on its own executor with the
// result (or the exception). Cancelling the waiter does not stop `fn`; its result is
// then dropped.
template <class F>
auto run_blocking(boost::asio::thread_pool& pool, F fn) -> Task<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  using Slot = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
  auto initiate = [&pool](auto handler, F f) {
    boost::asio::post(pool, [h = std::move(handler), f = std::move(f)]() mutable {
      std::exception_ptr error;
      Slot result{};
      {
        // The work and what it holds (a session guard, say) go before its result is
        // posted, so they are released before the awaiting coroutine resumes.
        F work = std::move(f);
        try {
          if constexpr (std::is_void_v<R>) {
            work();
            result = true;
          } else {
            result.emplace(work());
          }
        } catch (...) {
          error = std::current_exception();
        }
      }
      auto ex = boost::asio::get_associated_executor(h);
      boost::asio::post(ex, [h = std::move(h), error, r = std::move(result)]() mutable {
        std::move(h)(error, std::move(r));
      });
    });
  };
  Slot out = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                  void(std::exception_ptr, Slot)>(
      initiate, boost::asio::use_awaitable, std::move(fn));
  if constexpr (!std::is_void_v<R>) co_return std::move(*out);
}

// The blocking pool a part was given (SessionCore::blocking, say) is a required
// dependency: a null pool is a program fault, so this throws std::logic_error rather
// than run the work on a runtime worker.
inline boost::asio::thread_pool& required_pool(boost::asio::thread_pool* pool) {
  if (!pool) throw std::logic_error("blocking work without a blocking pool");
  return *pool;
}

// run_blocking on the pool a part holds by pointer (see required_pool).
template <class F>
auto run_blocking(boost::asio::thread_pool* pool, F fn) -> Task<std::invoke_result_t<F&>> {
  auto& held = required_pool(pool);
  co_return co_await run_blocking(held, std::move(fn));
}

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Executor executor() { return io_.get_executor(); }
  boost::asio::io_context& io() { return io_; }
  boost::asio::thread_pool& blocking_pool() { return pool_; }

  TaskHandle spawn(Task<void> task, std::string name = "task") {
    return core::spawn(executor(), std::move(task), std::move(name));
  }

  // Blocking work off the workers: co_await runtime.blocking([] { ... }).
  template <class F>
  auto blocking(F fn) {
    return run_blocking(pool_, std::move(fn));
  }

  // Runs a task to its end from a thread outside the runtime (the main thread, a
  // test) and returns its result, or rethrows its exception.
  template <class T>
  T block_on(Task<T> task) {
    return boost::asio::co_spawn(boost::asio::make_strand(io_), std::move(task), boost::asio::use_future).get();
  }

  // Stops the workers and the pool and joins them. Suspended tasks are destroyed with
  // the context when the Runtime goes, which releases what they hold. Idempotent.
  void shutdown();

  unsigned worker_count() const { return static_cast<unsigned>(workers_.size()); }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::thread_pool pool_;
  std::vector<std::thread> workers_;
  bool stopped_ = false;
};

// Is the calling thread one of the runtime's workers (of any Runtime)?
bool on_runtime_worker();

}  // namespace murmelo::core
