// One realtime session under a steady stream of typing events, 2,000 a second for 30
// seconds, from the fake service over TLS. Figures: the events applied per second, the
// events lost (the goal is none) and the growth of the resident size between the first
// sixth of the stream and its end (the goal: flat, under 64 MiB).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "api/address.h"
#include "chat/realtime/supervisor.h"
#include "chat/core/core.h"
#include "fake_service/fake_service.h"
#include "fake_service/realtime_frames.h"
#include "runtime/runtime.h"
#include "tls/test_ca.h"

namespace {

using namespace murmelo::core;
using namespace std::chrono_literals;
namespace fake = vy::testing::fake;

// The counters are atomic because the benchmark thread reads them while events are still arriving.
class CountingSink : public EventSink {
 public:
  void handle_chat_event(ChatEvent event) override {
    if (std::holds_alternative<events::Typing>(event)) ++typing;
    // Counts every time the connection comes online, so a reconnect during the stream shows as 2
    // or more in the "sessions" figure.
    if (const auto* c = std::get_if<events::Connection>(&event); c && c->status == ConnectionState::online) ++online;
  }
  std::atomic<std::size_t> typing{0};
  std::atomic<std::size_t> online{0};
};

// Linux gives these numbers in pages, the total size first and the resident part second: 2,560
// pages of 4,096 bytes are 10 MiB. If the file cannot be read, the result is 0.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Looks every 10 ms, so a time taken after it returns can be late by about that much.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

std::string add_account(fake::FakeService& service, const std::string& name) {
  return service->add_account({.username = name, .display_name = name, .email = name + "@example.com",
                               .password = "secret-password-1", .must_change_password = false,
                               .totp_secret = std::nullopt, .role = "member"});
}

void BM_TypingStream(benchmark::State& bench) {
  constexpr int kSeconds = 30;
  constexpr int kPerSecond = 2000;
  // 2,000 a second in tens makes 200 batches a second. The 5,000 microseconds in the loop below
  // repeat this spacing as a number of their own, so a change to the rate or the batch must change
  // them too.
  constexpr int kBatch = 10;  // every 5 ms
  for (auto _ : bench) {
    fake::FakeService service{fake::FakeServiceOptions{.ping_interval = 250ms}};
    vy::testing::ScopedCertFile trust{service.ca_bundle()};
    Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 1}};
    auto sink = std::make_shared<CountingSink>();
    auto client = std::make_shared<CoreClient>();
    auto& s = client->session;
    s.api = make_api_context(runtime.executor(), *parse_server_address(service.api_url()),
                             ApiClientSettings{"Vy-Desktop/0.5.0"});
    s.blocking = &runtime.blocking_pool();
    s.credentials = std::make_shared<MemoryCredentialStore>();
    s.credential_entry = {"bench.vy", "session"};
    CoreConfig config;
    config.realtime_read_limit = 60s;
    config.snapshot_interval = 3600s;
    auto core = ChatCore::create(client, sink, config);

    const std::string ann = add_account(service, "ann");
    const std::string bob = add_account(service, "bob");
    fake::NewConversation c;
    c.kind = "group";
    c.title = "Team";
    c.created_by = bob;
    c.member_ids = {ann, bob};
    const std::string chat = service->add_conversation(c);
    const std::string token = service->open_session(ann);
    // The lambda's captures are references used inside a coroutine. That holds because block_on
    // waits for the end within this same statement, while the lambda is still alive. The session
    // is complete before the supervisor starts and needs it.
    runtime.block_on([&]() -> Task<void> {
      auto guard = co_await lock_session(client->session);
      guard->token = SecretText(token);
      guard->account = SessionAccount{*Uuid::parse(ann), KeyBytes{}};
      Me me;
      me.id = *Uuid::parse(ann);
      me.username = "ann";
      me.display_name = "ann";
      guard->state = AuthState::signed_in(me);
    }());
    TaskHandle supervisor = runtime.spawn(realtime_supervisor(core), "realtime_supervisor");
    if (!eventually([&] { return sink->online.load() == 1; }, 20000ms)) {
      bench.SkipWithError("never online");
      break;
    }

    // Built once and sent again and again, so making frames does not slow the sender.
    const std::string frame = fake::typing_frame(chat, bob, "typing");
    std::size_t rss_early = 0;
    const auto begin = std::chrono::steady_clock::now();
    // 30 x 2,000 / 10 = 6,000 batches.
    const int batches = kSeconds * kPerSecond / kBatch;
    for (int i = 0; i < batches; ++i) {
      // Each batch is due at a time reckoned from the start, not from the batch before, so delays
      // do not add up. A late sender does not sleep until it has caught up.
      std::this_thread::sleep_until(begin + std::chrono::microseconds(5000) * i);
      for (int k = 0; k < kBatch; ++k) service->send_raw_frame(ann, frame);
      // Batch 1,000, five seconds in: the growth is measured from a session already under load,
      // which leaves out the memory taken while starting.
      if (i == batches / 6) rss_early = resident_bytes();
    }
    const std::size_t total = static_cast<std::size_t>(kSeconds) * kPerSecond;
    // The result is not checked on purpose: running out of time is no error here, it shows in the
    // "lost" figure.
    eventually([&] { return sink->typing.load() >= total; }, 120000ms);
    // Runs from the first batch until the last event is applied, so the sending pace caps the rate
    // at about 2,000 a second. If even one event is lost, the full 120 seconds of waiting are
    // counted too: 59,999 events over 150 seconds would show as about 400.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Read before the teardown, while the session is still up.
    const std::size_t rss_late = resident_bytes();

    bench.counters["applied_per_s"] = static_cast<double>(sink->typing.load()) / elapsed;
    // The min keeps the unsigned subtraction from wrapping if more events were counted than sent:
    // 59,990 gives 10 lost, 60,001 gives 0.
    bench.counters["lost"] = static_cast<double>(total - std::min(total, sink->typing.load()));
    bench.counters["sessions"] = static_cast<double>(sink->online.load());
    // Both sizes become doubles before the subtraction, so a process that shrank gives a negative
    // figure and not a huge unsigned one.
    bench.counters["rss_growth_MiB"] =
        (static_cast<double>(rss_late) - static_cast<double>(rss_early)) / (1024.0 * 1024.0);
    supervisor.cancel();
    service.stop();
    runtime.shutdown();
  }
}
// One iteration is already the full 30-second stream. Real time is used since this thread mostly
// sleeps between batches, and its CPU time would say little.
BENCHMARK(BM_TypingStream)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
