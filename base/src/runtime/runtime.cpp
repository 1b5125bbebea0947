/*
 * Runs coroutine tasks on a set of worker threads and tracks each through a shared State. `spawn`
 * gives the task its own strand and cancellation slot; the completion handler logs and stores a
 * failure, then raises `finished`, which `done` and `wait` read. That handler holds the State, so
 * it outlives dropped handles.
 */
#include "runtime/runtime.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>

#include "logging/log.h"

namespace murmelo::core {
namespace {
thread_local bool this_thread_is_worker = false;
}

struct TaskHandle::State {
  State(boost::asio::strand<Executor> s, std::string n) : strand(std::move(s)), name(std::move(n)) {}
  boost::asio::strand<Executor> strand;
  std::string name;
  boost::asio::cancellation_signal signal;  // used on the strand only
  WatchSender<bool> finished{false};
  std::mutex mutex;
  std::exception_ptr failure;
};

void TaskHandle::cancel() const {
  if (!state_) return;
  // The signal must not be emitted while the task is using its slot on another thread, so the emit
  // is posted to the task's strand.
  boost::asio::post(state_->strand, [state = state_] {
    state->signal.emit(boost::asio::cancellation_type::terminal);
  });
}

bool TaskHandle::done() const { return !state_ || state_->finished.borrow(); }

Task<void> TaskHandle::wait() const {
  if (!state_) co_return;
  auto receiver = state_->finished.subscribe();
  while (!receiver.borrow_and_update()) {
    if (!co_await receiver.changed()) co_return;
  }
}

std::exception_ptr TaskHandle::failure() const {
  if (!state_) return nullptr;
  std::lock_guard lock(state_->mutex);
  return state_->failure;
}

TaskHandle spawn(const Executor& executor, Task<void> task, std::string name) {
  TaskHandle handle;
  handle.state_ = std::make_shared<TaskHandle::State>(boost::asio::make_strand(executor), std::move(name));
  auto& state = handle.state_;
  boost::asio::co_spawn(
      state->strand, std::move(task),
      boost::asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr error) {
        if (error) {
          try {
            std::rethrow_exception(error);
          } catch (const boost::system::system_error& e) {
            // Any operation_aborted counts as cancellation, whatever caused it, so it is neither
            // logged nor kept as a failure.
            if (e.code() == boost::asio::error::operation_aborted) error = nullptr;
            else logging::logger("murmelo_core::runtime")->error("task failed task={} error={}", state->name, e.what());
          } catch (const std::exception& e) {
            logging::logger("murmelo_core::runtime")->error("task failed task={} error={}", state->name, e.what());
          } catch (...) {
            logging::logger("murmelo_core::runtime")->error("task failed task={}", state->name);
          }
        }
        {
          std::lock_guard lock(state->mutex);
          state->failure = error;
        }
        // Sent last, so whoever sees the task finished also finds its failure already stored.
        state->finished.send(true);
      }));
  return handle;
}

Runtime::Runtime(RuntimeOptions options)
    : work_(io_.get_executor()), pool_(std::max(1u, options.blocking_threads)) {
  // hardware_concurrency may return 0 when the count is unknown; the floor of 2 covers that too,
  // so 1 core gives 2 workers and 8 give 8.
  unsigned n = options.workers ? options.workers : std::max(2u, std::thread::hardware_concurrency());
  workers_.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    workers_.emplace_back([this] {
      this_thread_is_worker = true;
      io_.run();
    });
  }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  work_.reset();
  // Without the stop, run() would go on while any task still had work pending, and the joins could
  // wait for ever.
  io_.stop();
  for (auto& t : workers_) t.join();
  workers_.clear();
  pool_.stop();
  pool_.join();
  // The frames of suspended tasks are destroyed with the context, in ~Runtime.
}

bool on_runtime_worker() { return this_thread_is_worker; }

}  // namespace murmelo::core
