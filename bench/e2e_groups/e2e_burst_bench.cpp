// 100 encrypted texts sent in a row through the whole send path (pending entry, the
// text kept before the engine lock, journal, MLS, request, answer) against the fake
// service over TLS with real e2e.db files, while the other side writes every 50 ms and
// this side's passes read what it wrote; beside it, as the anchor, the same burst with
// the other side quiet. The rounds alternate; each prints its p50, p90, p99 and worst
// send and the burst's length.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include "chat/chat_list/refresh.h"
#include "chat/core/core.h"
#include "chat/sending/send.h"
#include "client/start.h"
#include "e2e_engine/port.h"
#include "e2e_engine/worker/worker.h"
#include "two_computers.h"

namespace {

using namespace murmelo::core;
using vy::bench::Computer;
namespace fake = vy::testing::fake;
using Clock = std::chrono::steady_clock;

constexpr int kBurst = 100;
constexpr int kRounds = 3;
constexpr auto kOtherSidePause = std::chrono::milliseconds(50);

EnginePort& engine(Computer& c) { return static_cast<EnginePort&>(*c.chat->e2e); }

struct World : vy::bench::TwoComputers {
  World() {
    service->with_world([](fake::World& w) {
      w.e2e.suite = 1;
      w.e2e.mode = "all";
    });
    const std::string ann_id = add("ann");
    const std::string bob_id = add("bob");
    const auto with_engine = [](ChatCore& chat) { use_engine(chat); };
    sign_in(ann, ann_id, "ann", 1, with_engine);
    sign_in(bob, bob_id, "bob", 2, with_engine);
    dm = *Uuid::parse(service->add_conversation({.kind = "dm", .title = std::nullopt, .created_by = ann_id,
                                                 .member_ids = {bob_id}, .channel = {}}));
    for (Computer* c : {&ann, &bob}) (void)runtime.block_on(refresh_chat_list(c->chat->chat_parts()));
    if (!send(ann)) throw std::runtime_error("the first text did not go");
    // Bob joins from the Welcome.
    (void)runtime.block_on(e2e_worker_loop(engine(bob).worker(), bob.chat->chat_parts()));
  }
  // One text through the chat's whole send path; false when it did not go.
  bool send(Computer& c) {
    const Uuid id = next_id();
    auto sent = runtime.block_on(send_text(c.chat->chat_parts(), ChatId::of(dm), MessageId::of(id),
                                           std::string(200, 'x'), SendOptions{}));
    if (!sent) return false;
    return runtime.block_on([&]() -> Task<bool> {
      auto state = co_await c.chat->chat_state.lock();
      co_return std::ranges::none_of(state->pending, [&](const PendingMessage& p) { return p.client_msg_id == id; });
    }());
  }
};

// The other side's text every 50 ms, each read by a pass of this side, until told to stop.
Task<void> other_side(World& w, std::atomic<bool>& stop, std::atomic<int>& written) {
  auto executor = co_await boost::asio::this_coro::executor;
  while (!stop) {
    const Uuid id = w.next_id();
    (void)co_await send_text(w.bob.chat->chat_parts(), ChatId::of(w.dm), MessageId::of(id), "from the other side",
                             SendOptions{});
    ++written;
    (void)co_await e2e_worker_loop(engine(w.ann).worker(), w.ann.chat->chat_parts());
    boost::asio::steady_timer pause(executor, kOtherSidePause);
    co_await pause.async_wait(boost::asio::use_awaitable);
  }
}

struct Round {
  std::vector<double> ms;
  double total_s = 0;
  int failed = 0;
  int written = 0;
};

Round burst(World& w, bool busy) {
  std::atomic<bool> stop{false};
  std::atomic<bool> done{!busy};
  std::atomic<int> written{0};
  if (busy)
    boost::asio::co_spawn(
        w.runtime.executor(),
        [&]() -> Task<void> {
          co_await other_side(w, stop, written);
          done = true;
        },
        boost::asio::detached);
  Round r;
  const auto start = Clock::now();
  for (int i = 0; i < kBurst; ++i) {
    const auto t0 = Clock::now();
    if (!w.send(w.ann)) ++r.failed;
    r.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  r.total_s = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  r.written = written;
  return r;
}

double percentile(std::vector<double> v, double p) {
  std::ranges::sort(v);
  const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

void print(const char* name, const Round& r) {
  std::printf("%-34s p50 %7.1f ms  p90 %7.1f ms  p99 %7.1f ms  worst %7.1f ms  burst %6.2f s  failed %d  other side %d\n",
              name, percentile(r.ms, 0.50), percentile(r.ms, 0.90), percentile(r.ms, 0.99),
              *std::ranges::max_element(r.ms), r.total_s, r.failed, r.written);
}

}  // namespace

int main() {
  World w;
  std::printf("%d encrypted texts in a row, %d rounds of each, alternated\n", kBurst, kRounds);
  for (int round = 0; round < kRounds; ++round) {
    print("anchor: the other side quiet", burst(w, false));
    print("the other side writes every 50 ms", burst(w, true));
  }
  return 0;
}
