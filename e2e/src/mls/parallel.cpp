#include "mls/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace murmelo::e2e::mls {

namespace {

// Past this many threads the library's shared state costs more than it gives.
constexpr std::size_t kMaxThreads = 8;

// The processors this thread may run on (a pinned process has fewer than the
// machine).
std::size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

}  // namespace

void parallel_for(std::size_t count, std::size_t min_share, const std::function<void(std::size_t)>& work) {
  const std::size_t hw = usable_processors();
  const std::size_t share = std::max<std::size_t>(1, min_share);
  const std::size_t shares = std::min({hw, kMaxThreads, count / share});
  if (shares <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  // Runs a few times shorter than a share: short enough that the threads end
  // close together, long enough that taking one costs nothing beside its work.
  const std::size_t run_length = std::max<std::size_t>(1, share / 4);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::exception_ptr> failures(shares);
  const auto run = [&](std::size_t thread) {
    try {
      while (!failed.load(std::memory_order_relaxed)) {
        const std::size_t from = next.fetch_add(run_length, std::memory_order_relaxed);
        if (from >= count) return;
        for (std::size_t i = from; i < std::min(count, from + run_length); ++i) work(i);
      }
    } catch (...) {
      failures[thread] = std::current_exception();
      failed.store(true, std::memory_order_relaxed);
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(shares - 1);
  for (std::size_t t = 1; t < shares; ++t) {
    try {
      threads.emplace_back(run, t);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: those running share the rest
    }
  }
  run(0);
  for (auto& t : threads) t.join();
  for (const auto& f : failures) {
    if (f) std::rethrow_exception(f);
  }
}

}  // namespace murmelo::e2e::mls
