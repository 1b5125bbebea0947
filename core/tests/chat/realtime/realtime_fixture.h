/*
 * Wires a ChatCore to an in-process fake service and gives tests the steps to drive it. A test
 * makes accounts and chats on the service, puts a token into the session with sign_in, launches
 * the supervisor with start, then polls the sink's events or the service's request log. Work on
 * the core's state runs as tasks on the runtime while the test thread blocks in run. The
 * constructor starts no supervisor, so tests can also call the core's functions directly with no
 * connection running beside them.
 */
#pragma once
// The running core's realtime connection against the fake service over TLS: a core
// with its own session, a recording sink, the supervisor started on demand, and a
// backoff wait that is recorded (and, unless a test holds it, short), so that the
// waits are known exactly: the wall clock reads 300 ns past a second, f = 1.05.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "chat/realtime/session.h"
#include "chat/realtime/supervisor.h"
#include "chat_records.h"
#include "chat/core/core.h"
#include "fake_service/fake_service.h"
#include "fake_service/realtime_frames.h"
#include "runtime/runtime.h"
#include "session/session_end.h"
#include "tls/test_ca.h"

namespace murmelo::core::test {

namespace fake = vy::testing::fake;
using namespace std::chrono_literals;

class RealtimeFixture : public ::testing::Test {
 protected:
  // The service pings every 250 ms, so the default of 2 s spans eight ping intervals; SoakTest
  // passes 60 s instead.
  explicit RealtimeFixture(std::chrono::seconds read_limit = 2s) {
    auto& s = client->session;
    s.api = make_api_context(runtime.executor(), *parse_server_address(service.api_url()),
                             ApiClientSettings{"Vy-Desktop/0.5.0"});
    s.blocking = &runtime.blocking_pool();
    // FileCacheTest casts this pointer back to MemoryCredentialStore to make reads fail, so the
    // concrete type matters.
    s.credentials = std::make_shared<MemoryCredentialStore>();
    s.credential_entry = {"test.vy", "session"};
    CoreConfig config;
    config.realtime_read_limit = read_limit;
    config.snapshot_interval = 3600s;
    core = ChatCore::create(client, sink, config);
    // Both clocks are replaced before start can spawn the supervisor. The value needs a
    // system_clock with nanosecond ticks; a coarser one would not take it implicitly.
    core->realtime.clocks.wall_now = [] { return std::chrono::system_clock::time_point(1s + 300ns); };
    // The coroutine reaches `this` through the lambda object, which has to stay in clocks while a
    // wait is running.
    core->realtime.clocks.sleep = [this](std::chrono::nanoseconds d) -> Task<void> {
      {
        // The inner scope releases the mutex before the first co_await; held across a suspension,
        // it could be unlocked on another worker thread.
        std::lock_guard lock(mutex);
        waits.push_back(d);
      }
      // hold_waits is read once per wait, so changing it later neither shortens nor extends a
      // timer that already runs. The requested length is only recorded: a 5 s backoff also takes
      // 20 ms.
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                      hold_waits.load() ? std::chrono::hours(1) : std::chrono::milliseconds(20));
      co_await timer.async_wait(boost::asio::use_awaitable);
    };
    ann = account("ann", "Ann");
    bob = account("bob", "Bob");
    ann_id = *Uuid::parse(ann);
    bob_id = *Uuid::parse(bob);
  }
  // Shuts the runtime down while the members still exist, because a running wait uses the mutex
  // and the list of waits.
  ~RealtimeFixture() override {
    supervisor.cancel();
    service.stop();
    runtime.shutdown();
  }

  std::string account(const std::string& name, const std::string& display) {
    return service->add_account({.username = name,
                                 .display_name = display,
                                 .email = name + "@example.com",
                                 .password = "secret-password-1",
                                 .must_change_password = false,
                                 .totp_secret = std::nullopt,
                                 .role = "member"});
  }
  // The creator is not added to the members here: chat_of({bob}, ann) passes one member.
  std::string chat_of(std::vector<std::string> members, const std::string& creator) {
    fake::NewConversation c;
    c.kind = "group";
    c.title = "Team";
    c.created_by = creator;
    c.member_ids = std::move(members);
    return service->add_conversation(c);
  }

  // A problem answer to the next `times` requests to `path`.
  static fake::HttpFault fault(std::string method, std::string path, unsigned status, std::string code,
                               int times = 1) {
    fake::HttpFault f;
    f.method = std::move(method);
    f.path = std::move(path);
    f.status = status;
    f.code = std::move(code);
    f.times = times;
    return f;
  }

  template <class T>
  T run(Task<T> task) {
    return runtime.block_on(std::move(task));
  }
  // `f` is a plain function that runs under the state's lock, so it cannot suspend while holding
  // it. A lambda without an explicit return type hands back a copy, usable after the lock is gone.
  template <class F>
  auto with_state(F f) {
    // Capturing by reference works because run blocks until the task ends; a spawned task would
    // outlive this closure.
    return run([&]() -> Task<decltype(f(std::declval<ChatState&>()))> {
      auto state = co_await core->chat_state.lock();
      co_return f(*state);
    }());
  }

  // Signs in as the service's account through the session, as a sign-in would.
  void sign_in(const std::string& user, const std::string& name) {
    // Changes only the session in memory; no credential record is written.
    token = service->open_session(user);
    run([&]() -> Task<void> {
      auto guard = co_await lock_session(client->session);
      guard->token = SecretText(token);
      guard->account = SessionAccount{*Uuid::parse(user), KeyBytes{}};
      Me me;
      me.id = *Uuid::parse(user);
      me.username = name;
      me.display_name = name;
      guard->state = AuthState::signed_in(me);
    }());
  }
  // Clears the client's side only: the service is not told, and the fixture's `token` keeps its
  // value.
  void sign_out() {
    run([&]() -> Task<void> {
      auto guard = co_await lock_session(client->session);
      guard->token.reset();
      guard->account.reset();
      guard->state = AuthState::signed_out();
    }());
  }
  // Call it once per test: a second call overwrites the handle, and the destructor cancels only
  // the one it finds.
  void start() { supervisor = runtime.spawn(realtime_supervisor(core), "realtime_supervisor"); }
  // A download of `file` in the core's map that runs until it is cancelled.
  TaskHandle hold_download(const Uuid& file) {
    // This lambda captures nothing, since the task runs on after the closure is destroyed.
    auto task = runtime.spawn(
        []() -> Task<void> {
          boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
          co_await t.async_wait(boost::asio::use_awaitable);
        }(),
        "download");
    WatchSender<DownloadOutcome> outcome(DownloadOutcome{});
    core->files->downloads.insert_or_assign(file, DownloadEntry{task, outcome.subscribe()});
    return task;
  }

  // Polls until `done` holds; false after `limit`.
  static bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20000ms) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    // One last look, for a condition that came true during the final 10 ms sleep.
    return done();
  }
  std::size_t connection_events(ConnectionState state) {
    std::size_t n = 0;
    for (const auto& e : sink->of<events::Connection>())
      if (e.status == state) ++n;
    return n;
  }
  bool online_count_reaches(std::size_t n) {
    return eventually([&] { return connection_events(ConnectionState::online) >= n; });
  }
  std::vector<std::chrono::nanoseconds> recorded_waits() {
    std::lock_guard lock(mutex);
    return waits;
  }
  std::size_t requests_to(std::string_view path) {
    std::size_t n = 0;
    for (const auto& r : service->requests())
      if (r.path == path) ++n;
    return n;
  }

  // Members are built in this order and destroyed in reverse: the certificate file needs the
  // running service's bundle, and the constructor's API context needs the service and the runtime.
  fake::FakeService service{fake::FakeServiceOptions{.ping_interval = std::chrono::milliseconds(250)}};
  vy::testing::ScopedCertFile trust{service.ca_bundle()};
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 1}};
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<CoreClient> client = std::make_shared<CoreClient>();
  std::shared_ptr<ChatCore> core;
  TaskHandle supervisor;
  std::mutex mutex;
  std::vector<std::chrono::nanoseconds> waits;
  // Atomic because the test thread sets it while a worker may be reading it in the sleep clock.
  std::atomic<bool> hold_waits{false};
  std::string ann, bob, token;
  Uuid ann_id, bob_id;
};

}  // namespace murmelo::core::test
