#include "mls/parallel.h"

#include <sched.h>

#include <algorithm>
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
  const std::size_t shares = std::min({hw, kMaxThreads, count / std::max<std::size_t>(1, min_share)});
  if (shares <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::vector<std::exception_ptr> failures(shares);
  const auto run = [&](std::size_t share) {
    try {
      for (std::size_t i = count * share / shares; i < count * (share + 1) / shares; ++i) work(i);
    } catch (...) {
      failures[share] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(shares - 1);
  std::size_t next = 1;
  for (; next < shares; ++next) {
    try {
      threads.emplace_back(run, next);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the caller does the rest
    }
  }
  run(0);
  for (std::size_t share = next; share < shares; ++share) run(share);
  for (auto& t : threads) t.join();
  for (const auto& f : failures) {
    if (f) std::rethrow_exception(f);
  }
}

}  // namespace murmelo::e2e::mls
