// Encrypted sends per second through the whole path (journal, MLS, request, answer)
// against the fake service over TLS with a real e2e.db, beside the bare MLS protect
// rate of the same group.

#include <benchmark/benchmark.h>

#include <sstream>

#include "api/address.h"
#include "chat/chat_list/refresh.h"
#include "chat/core/core.h"
#include "e2e_engine/groups/groups.h"
#include "e2e_engine/identity/setup.h"
#include "e2e_engine/worker/encrypted_send.h"
#include "fake_service/fake_service.h"
#include "local_db/local_db.h"
#include "runtime/runtime.h"
#include "support/temp_dir.h"
#include "tls/test_ca.h"

namespace {

using namespace murmelo::core;
namespace fake = vy::testing::fake;
namespace e2e = murmelo::e2e;

struct Computer {
  std::shared_ptr<CoreClient> client = std::make_shared<CoreClient>();
  std::shared_ptr<ChatCore> chat;
  std::string token;
  Uuid user;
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
    const std::string ann_id = add("ann");
    const std::string bob_id = add("bob");
    sign_in(ann, ann_id, "ann", 1);
    sign_in(bob, bob_id, "bob", 2);
    dm = *Uuid::parse(service->add_conversation({.kind = "dm", .title = std::nullopt, .created_by = ann_id,
                                                 .member_ids = {bob_id}, .channel = {}}));
    (void)runtime.block_on(refresh_chat_list(ann.chat->chat_parts()));
    auto started = runtime.block_on(start_chat_encryption(ann.chat->chat_parts(), dm));
    if (!started) throw std::runtime_error("start: " + client_error_code(started.error()));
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
};

World& world() {
  static World w;
  return w;
}

const std::string kText(200, 'x');

void BM_EncryptedSend(benchmark::State& state) {
  World& w = world();
  e2e::payload::Body body;
  body.value = e2e::payload::Body::Text{kText, std::nullopt, {}};
  const GroupBytes plaintext(kText.begin(), kText.end());
  for (auto _ : state) {
    auto r = w.runtime.block_on([&]() -> Task<Result<std::optional<Uuid>>> {
      auto slot = co_await open_engine(*w.ann.client);
      auto guard = co_await lock_engine(*slot);
      auto group = e2e::groups::group_for_chat(guard.engine()->store, w.dm.to_string());
      co_return co_await send_encrypted_message(w.ann.client->session, **slot, guard, w.ann.token, w.dm, w.next_id(),
                                                group->value_or(GroupBytes{}), plaintext, body);
    }());
    if (!r) state.SkipWithError(client_error_code(r.error()).c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncryptedSend)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MlsProtect(benchmark::State& state) {
  World& w = world();
  auto group = w.runtime.block_on([&]() -> Task<std::optional<e2e::mls::Group>> {
    auto slot = co_await open_engine(*w.ann.client);
    auto guard = co_await lock_engine(*slot);
    auto id = e2e::groups::group_for_chat(guard.engine()->store, w.dm.to_string());
    auto g = e2e::identity::load_group(guard.engine()->store, id->value_or(GroupBytes{}));
    if (!g) co_return std::nullopt;
    co_return std::move(*g);
  }());
  if (!group) {
    state.SkipWithError("no group");
    return;
  }
  const GroupBytes plaintext(kText.begin(), kText.end());
  for (auto _ : state) benchmark::DoNotOptimize(group->protect(plaintext));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MlsProtect)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
