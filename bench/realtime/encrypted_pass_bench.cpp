// A plain message that arrives while the encrypted inbox is read: 200 encrypted
// messages wait in the inbox of a computer that was away, one more arrives over the
// realtime connection and wakes the pass that reads all of them, and a plain message
// of another chat follows it at once. Figures, from the plain message's post: plain_ms,
// until its announcement (the goal: not held by the pass), and encrypted_ms, until the
// encrypted one's, decrypted (about the pass's length). Each run is one measurement;
// run it alternated with the anchor's build for the comparison.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "api/address.h"
#include "chat/chat_list/refresh.h"
#include "chat/core/core.h"
#include "chat/local_history/encrypted_history.h"
#include "chat/realtime/supervisor.h"
#include "chat/sending/send.h"
#include "device/device_file.h"
#include "e2e_engine/identity/setup.h"
#include "e2e_engine/port.h"
#include "client/start.h"
#include "e2e_engine/worker/worker.h"
#include "fake_service/fake_service.h"
#include "runtime/runtime.h"
#include "support/temp_dir.h"
#include "tls/test_ca.h"

namespace {

using namespace murmelo::core;
using namespace std::chrono_literals;
namespace fake = vy::testing::fake;
using Clock = std::chrono::steady_clock;

// These messages take ids 10 to 209, clear of the first message's 1 and the last one's 9999. A
// count of 9990 or more would run into 9999.
constexpr int kWaiting = 200;

// The benchmark thread sets what to watch for, and the handler writes down when each watched
// message is first announced. Both sides hold the mutex for that. The times are taken here, inside
// the handler, so the polling in eventually() adds nothing to the figures.
class TimingSink : public EventSink {
 public:
  void handle_chat_event(ChatEvent event) override {
    // This flag only ever goes up: a later loss of the connection does not clear it. It is atomic
    // because the benchmark thread polls it without the mutex.
    if (const auto* c = std::get_if<events::Connection>(&event); c && c->status == ConnectionState::online) online = true;
    const auto* n = std::get_if<events::NewMessage>(&event);
    if (!n) return;
    std::lock_guard lock(mutex);
    // Only the first announcement counts, and nothing matches until a watch is set, so messages
    // announced during the set-up leave no time behind.
    if (watch_plain && n->conversation_id == *watch_plain && !plain_at) plain_at = Clock::now();
    // The text has to match as well as the chat, since the waiting messages belong to the same
    // chat. An announcement of "waiting message 7" is passed over, and so is any summary that does
    // not show the decrypted text.
    if (watch_encrypted && n->conversation_id == *watch_encrypted && n->summary.text == encrypted_text && !encrypted_at)
      encrypted_at = Clock::now();
  }
  std::atomic<bool> online{false};
  std::mutex mutex;
  // The mutex guards these and the two fields below.
  std::optional<Uuid> watch_plain, watch_encrypted;
  std::string encrypted_text;
  std::optional<Clock::time_point> plain_at, encrypted_at;
};

// Only the encrypted message's own wake starts a pass: the connect's pass stays out.
struct NoConnectPass : EnginePort {
  using EnginePort::EnginePort;
  // With this empty, Ann's worker runs during the set-up only where the benchmark starts it by
  // hand, and connecting does not empty the inbox ahead of the measured message.
  void after_connect(ChatParts) override {}
};

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  // One last look, for a condition that came true during the final sleep.
  return done();
}

struct Computer {
  std::shared_ptr<CoreClient> client = std::make_shared<CoreClient>();
  std::shared_ptr<ChatCore> chat;
  std::shared_ptr<TimingSink> sink = std::make_shared<TimingSink>();
};

// Builds a signed-in computer without going through a sign-in: the session is opened directly in
// the fake service, and its token and ids are copied into the client. Returns null when the
// encryption set-up fails. The session keeps a plain pointer to the runtime's blocking pool, so
// the runtime must outlive the computer.
std::unique_ptr<Computer> computer(Runtime& runtime, fake::FakeService& service, const std::filesystem::path& dir,
                                   const std::string& user, std::uint8_t key, bool connect_pass) {
  auto c = std::make_unique<Computer>();
  const std::string token = service->open_session(user);
  // Follows the token to its session and on to the device id, so that the id remembered below is
  // the one the service holds for this very session.
  const std::string device =
      service->with_world([&](fake::World& w) { return w.sessions.at(w.session_by_token.at(token)).device.id; });
  SessionCore& s = c->client->session;
  s.api = make_api_context(runtime.executor(), *parse_server_address(service.api_url()), ApiClientSettings{"Vy-Desktop/0.5.0"});
  s.credentials = std::make_shared<MemoryCredentialStore>();
  s.credential_entry = {"bench.vy", "session"};
  s.local_store = LocalFiles{dir / "files", std::make_shared<LocalStore>()};
  s.device = DeviceInfo{dir / "device.json", "Bench", "0.5.0"};
  s.blocking = &runtime.blocking_pool();
  remember_user_device(s.device.path, *Uuid::parse(user), *Uuid::parse(device));
  std::array<std::uint8_t, 32> k{};
  k.fill(key);
  s.session.token = SecretText(token);
  s.session.account = SessionAccount{*Uuid::parse(user), KeyBytes(k)};
  Me me;
  me.id = *Uuid::parse(user);
  s.session.state = AuthState::signed_in(me);
  CoreConfig config;
  // An hour is far beyond the longest wait of the measurement, which is 300 seconds.
  config.snapshot_interval = 3600s;
  c->chat = ChatCore::create(c->client, c->sink, config);
  // The port made here must be an EnginePort or derive from it: the benchmark later reaches Ann's
  // worker through an unchecked static_cast.
  use_engine(*c->chat, connect_pass ? nullptr : std::make_shared<NoConnectPass>(c->chat->calls));
  c->chat->local_history = std::make_shared<EncryptedHistory>(c->client->session);
  // The set-up dialog: the recovery words made, three of them typed back.
  auto begun = runtime.block_on(e2e_begin_setup(*c->client));
  if (!begun) return nullptr;
  std::vector<std::string> words;
  std::stringstream in{std::string(begun->view())};
  for (std::string w; in >> w;) words.push_back(w);
  // The highest position read below is 11, so fewer than twelve words would be read out of range.
  if (words.size() < 12) return nullptr;
  std::vector<TypedWord> typed;
  // Positions count from zero: these are the first, sixth and twelfth words.
  for (std::uint64_t p : {0, 5, 11}) typed.push_back({p, SecretText(words[p])});
  if (!runtime.block_on(e2e_finish_setup(*c->client, c->chat->chat_parts(), std::move(typed)))) return nullptr;
  return c;
}

std::string add_account(fake::FakeService& service, const std::string& name) {
  return service->add_account({.username = name, .display_name = name, .email = name + "@example.com",
                               .password = "secret-password-1", .must_change_password = false,
                               .totp_secret = std::nullopt, .role = "member"});
}

// The number is padded to twelve decimal digits, which are also valid hex, so the parse succeeds:
// 10 ends in 000000000010. Different numbers give different ids, and n must not be negative.
Uuid message_id(int n) { return *Uuid::parse(fmt::format("c1000000-0000-4000-8000-{:012}", n)); }

void BM_PlainMessageDuringAPass(benchmark::State& bench) {
  for (auto _ : bench) {
    vy::testing::TempDir dir;
    fake::FakeService service;
    vy::testing::ScopedCertFile trust{service.ca_bundle()};
    // Set before either computer is built, because their encryption set-up already talks to this
    // service.
    service->with_world([](fake::World& w) {
      w.e2e.suite = 1;
      w.e2e.mode = "dms";
      return 0;
    });
    Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 2}};
    const std::string ann_id = add_account(service, "ann");
    const std::string bob_id = add_account(service, "bob");
    auto ann = computer(runtime, service, dir.path() / "ann", ann_id, 1, false);
    auto bob = computer(runtime, service, dir.path() / "bob", bob_id, 2, true);
    if (!ann || !bob) {
      bench.SkipWithError("encryption not set up");
      break;
    }
    const Uuid dm = *Uuid::parse(service->add_conversation(
        {.kind = "dm", .title = std::nullopt, .created_by = ann_id, .member_ids = {bob_id}, .channel = {}}));
    const Uuid group = *Uuid::parse(service->add_conversation(
        {.kind = "group", .title = std::string("Team"), .created_by = bob_id, .member_ids = {ann_id, bob_id}, .channel = {}}));
    // From here each step runs only if the ones before it succeeded, so a single check after the
    // loop covers them all.
    bool sent = runtime.block_on(refresh_chat_list(bob->chat->chat_parts())).has_value();
    // Bob's first message makes the chat's group; Ann's computer joins it.
    sent = sent && runtime.block_on(send_text(bob->chat->chat_parts(), ChatId::of(dm), MessageId::of(message_id(1)),
                                              "first", SendOptions{}));
    sent = sent && runtime.block_on(refresh_chat_list(ann->chat->chat_parts())).has_value();
    // Run by hand while Ann has no realtime connection yet. This has to come before the inbox
    // fills: a run after it would read the waiting messages early and leave the measured pass
    // little to do.
    sent = sent && runtime.block_on(e2e_worker_loop(static_cast<EnginePort&>(*ann->chat->e2e).worker(), ann->chat->chat_parts())).has_value();
    // While Ann's computer is away, the inbox fills.
    for (int i = 0; sent && i < kWaiting; ++i)
      sent = runtime.block_on(send_text(bob->chat->chat_parts(), ChatId::of(dm), MessageId::of(message_id(10 + i)),
                                        fmt::format("waiting message {}", i), SendOptions{}))
                 .has_value();
    if (!sent) {
      bench.SkipWithError("the messages were not sent");
      break;
    }

    // Ann connects only now, with all the waiting messages already in place.
    TaskHandle supervisor = runtime.spawn(realtime_supervisor(ann->chat), "realtime_supervisor");
    if (!eventually([&] { return ann->sink->online.load(); }, 60000ms)) {
      bench.SkipWithError("never online");
      break;
    }
    {
      // The watches are set before either measured message is posted, so neither announcement can
      // slip by unseen. The connection is already live, hence the lock.
      std::lock_guard lock(ann->sink->mutex);
      ann->sink->watch_plain = group;
      ann->sink->watch_encrypted = dm;
      ann->sink->encrypted_text = "the last one";
    }
    if (!runtime.block_on(send_text(bob->chat->chat_parts(), ChatId::of(dm), MessageId::of(message_id(9999)),
                                    "the last one", SendOptions{}))) {
      bench.SkipWithError("the last message was not sent");
      break;
    }
    // Taken after the encrypted send has finished and before the plain post, so plain_ms includes
    // the post itself while the encrypted message's sending is left out of both figures.
    const auto posted = Clock::now();
    service->post_text(group.to_string(), bob_id, "plain while the pass runs");
    // Waits for both messages in whichever order they come. The long limit leaves room for a slow
    // pass over the whole inbox.
    const bool shown = eventually(
        [&] {
          std::lock_guard lock(ann->sink->mutex);
          return ann->sink->plain_at && ann->sink->encrypted_at;
        },
        300000ms);
    if (!shown) {
      bench.SkipWithError("a message was never shown");
      break;
    }
    std::lock_guard lock(ann->sink->mutex);
    // Keeps the fraction: 1,500 microseconds become 1.5.
    const auto ms = [&](Clock::time_point at) { return std::chrono::duration<double, std::milli>(at - posted).count(); };
    bench.counters["plain_ms"] = ms(*ann->sink->plain_at);
    bench.counters["encrypted_ms"] = ms(*ann->sink->encrypted_at);
    // The supervisor is cancelled ahead of the service it is connected to, and the runtime that
    // executes it goes last.
    supervisor.cancel();
    service.stop();
    runtime.shutdown();
  }
}
// The time reported for the run includes accounts, set-up and filling the inbox, so the two
// counters are the figures to read. Real time is used because much of the work happens on the
// runtime's threads, not on this one.
BENCHMARK(BM_PlainMessageDuringAPass)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
