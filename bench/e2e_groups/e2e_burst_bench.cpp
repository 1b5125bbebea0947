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
#include <sstream>
#include <vector>

#include "api/address.h"
#include "chat/chat_list/refresh.h"
#include "chat/core/core.h"
#include "chat/sending/send.h"
#include "client/start.h"
#include "e2e_engine/identity/setup.h"
#include "e2e_engine/port.h"
#include "e2e_engine/worker/worker.h"
#include "fake_service/fake_service.h"
#include "runtime/runtime.h"
#include "support/temp_dir.h"
#include "tls/test_ca.h"

namespace {

using namespace murmelo::core;
namespace fake = vy::testing::fake;
using Clock = std::chrono::steady_clock;

constexpr int kBurst = 100;
constexpr int kRounds = 3;
constexpr auto kOtherSidePause = std::chrono::milliseconds(50);

struct Computer {
  std::shared_ptr<CoreClient> client = std::make_shared<CoreClient>();
  std::shared_ptr<ChatCore> chat;
  std::string token;
  Uuid user;
  EnginePort& engine() { return static_cast<EnginePort&>(*chat->e2e); }
};

struct World {
  vy::testing::TempDir dir;
  fake::FakeService service;
  vy::testing::ScopedCertFile trust{service.ca_bundle()};
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 2}};
  Computer ann, bob;
  Uuid dm;
  std::uint64_t next = 1;

  World() {
    service->with_world([](fake::World& w) {
      w.e2e.suite = 1;
      w.e2e.mode = "all";
    });
    const std::string ann_id = add("ann");
    const std::string bob_id = add("bob");
    sign_in(ann, ann_id, "ann", 1);
    sign_in(bob, bob_id, "bob", 2);
    dm = *Uuid::parse(service->add_conversation({.kind = "dm", .title = std::nullopt, .created_by = ann_id,
                                                 .member_ids = {bob_id}, .channel = {}}));
    for (Computer* c : {&ann, &bob}) (void)runtime.block_on(refresh_chat_list(c->chat->chat_parts()));
    if (!send(ann)) throw std::runtime_error("the first text did not go");
    // Bob joins from the Welcome.
    (void)runtime.block_on(e2e_worker_loop(bob.engine().worker(), bob.chat->chat_parts()));
  }
  ~World() { runtime.shutdown(); }

  std::string add(const std::string& name) {
    return service->add_account({.username = name, .display_name = name, .email = name + "@example.com",
                                 .password = "secret-password-1", .must_change_password = false,
                                 .totp_secret = std::nullopt, .role = "member"});
  }
  void sign_in(Computer& c, const std::string& user_id, const std::string& name, std::uint8_t key) {
    SessionCore& s = c.client->session;
    s.api = make_api_context(runtime.executor(), *parse_server_address(service.api_url()),
                             ApiClientSettings{"Vy-Desktop/0.5.0"});
    s.credentials = std::make_shared<MemoryCredentialStore>();
    s.credential_entry = {"bench.vy", "session"};
    s.local_store = LocalFiles{dir / name / "files", std::make_shared<LocalStore>()};
    s.device = DeviceInfo{dir / name / "device.json", "Bench", "0.5.0"};
    s.blocking = &runtime.blocking_pool();
    c.token = service->open_session(user_id);
    c.user = *Uuid::parse(user_id);
    const auto device = *Uuid::parse(service->with_world(
        [&](fake::World& w) { return w.sessions.at(w.session_by_token.at(c.token)).device.id; }));
    remember_user_device(s.device.path, c.user, device);
    std::array<std::uint8_t, 32> k{};
    k.fill(key);
    s.session.token = SecretText(c.token);
    s.session.account = SessionAccount{c.user, KeyBytes(k)};
    Me me;
    me.id = c.user;
    s.session.state = AuthState::signed_in(me);
    c.chat = ChatCore::create(c.client, nullptr, CoreConfig{});
    use_engine(*c.chat);
    auto words = runtime.block_on(e2e_begin_setup(*c.client));
    std::vector<std::string> list;
    std::stringstream in{std::string(words->view())};
    for (std::string w; in >> w;) list.push_back(w);
    std::vector<TypedWord> typed;
    for (std::uint64_t p : {0, 5, 11}) typed.push_back({p, SecretText(list[p])});
    if (!runtime.block_on(e2e_finish_setup(*c.client, c.chat->chat_parts(), std::move(typed))))
      throw std::runtime_error("set-up failed");
  }
  Uuid next_id() {
    std::array<std::uint8_t, 16> b{};
    for (int i = 0; i < 8; ++i) b[15 - i] = static_cast<std::uint8_t>(next >> (8 * i));
    b[6] = 0x40;
    b[8] = 0x80;
    ++next;
    return Uuid(b);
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
    (void)co_await e2e_worker_loop(w.ann.engine().worker(), w.ann.chat->chat_parts());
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
