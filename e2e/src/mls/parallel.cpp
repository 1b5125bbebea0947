#include "mls/parallel.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace murmelo::e2e::mls {

namespace {

// Past this many threads the library's shared state costs more than it gives.
constexpr std::size_t kMaxThreads = 8;

}  // namespace

void parallel_for(std::size_t count, std::size_t min_share, const std::function<void(std::size_t)>& work) {
  const std::size_t hw = std::max<std::size_t>(1, std::thread::hardware_concurrency());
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
