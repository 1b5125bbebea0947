// Two signed-in computers with encryption set up against the fake service over TLS,
// each with its own folder and e2e.db, for the e2e benchmarks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/address.h"
#include "chat/core/core.h"
#include "e2e_engine/identity/setup.h"
#include "fake_service/fake_service.h"
#include "runtime/runtime.h"
#include "support/temp_dir.h"
#include "tls/test_ca.h"

namespace vy::bench {

using namespace murmelo::core;
namespace fake = vy::testing::fake;

// chat stays null until sign_in creates it; token and user are filled there as well.
struct Computer {
  std::shared_ptr<CoreClient> client = std::make_shared<CoreClient>();
  std::shared_ptr<ChatCore> chat;
  std::string token;
  Uuid user;
};

// The member order matters: trust is made from the service's CA bundle, so service must come
// before it. Destruction runs the other way, so the computers go before the runtime they use, and
// the folder holding their files goes last.
struct TwoComputers {
  vy::testing::TempDir dir;
  fake::FakeService service;
  vy::testing::ScopedCertFile trust{service.ca_bundle()};
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 2}};
  Computer ann, bob;
  Uuid dm;
  std::uint64_t next = 1;

  // Runs before any member is destroyed, so the runtime is shut down while the computers and the
  // service still exist.
  ~TwoComputers() { runtime.shutdown(); }

  std::string add(const std::string& name) {
    return service->add_account({.username = name, .display_name = name, .email = name + "@example.com",
                                 .password = "secret-password-1", .must_change_password = false,
                                 .totp_secret = std::nullopt, .role = "member"});
  }
  // on_chat runs on the new chat core before encryption is set up (e.g. to give it an engine).
  void sign_in(Computer& c, const std::string& user_id, const std::string& name, std::uint8_t key,
               void (*on_chat)(ChatCore&) = nullptr) {
    // Fills the session by hand instead of logging in through the API. All of it has to be in
    // place before the chat core is created and the encryption set up, as both work on this
    // client.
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
    // The service chose the device id when it opened the session. It is found by token, then
    // session, and stored in device.json so that both sides name the same device.
    const auto device = *Uuid::parse(service->with_world(
        [&](fake::World& w) { return w.sessions.at(w.session_by_token.at(c.token)).device.id; }));
    remember_user_device(s.device.path, c.user, device);
    // The account key is one byte repeated 32 times, so callers pass a different byte for each
    // user.
    std::array<std::uint8_t, 32> k{};
    k.fill(key);
    s.session.token = SecretText(c.token);
    s.session.account = SessionAccount{c.user, KeyBytes(k)};
    Me me;
    me.id = c.user;
    s.session.state = AuthState::signed_in(me);
    c.chat = ChatCore::create(c.client, nullptr, CoreConfig{});
    if (on_chat) on_chat(*c.chat);
    auto words = runtime.block_on(e2e_begin_setup(*c.client));
    std::vector<std::string> list;
    // Splits the set-up words at white space, then types back those at positions 0, 5 and 11,
    // counted from zero; the list must therefore hold at least 12 words.
    std::stringstream in{std::string(words->view())};
    for (std::string w; in >> w;) list.push_back(w);
    std::vector<TypedWord> typed;
    for (std::uint64_t p : {0, 5, 11}) typed.push_back({p, SecretText(list[p])});
    if (!runtime.block_on(e2e_finish_setup(*c.client, c.chat->chat_parts(), std::move(typed))))
      throw std::runtime_error("set-up failed");
  }
  // Ids in order, so that runs compare.
  Uuid next_id() {
    std::array<std::uint8_t, 16> b{};
    // Writes the counter with its low byte last: 258 ends in 01 02. The variant byte then
    // overwrites the counter's top byte, so ids stay distinct below 2^56. Both computers draw from
    // this one counter.
    for (int i = 0; i < 8; ++i) b[15 - i] = static_cast<std::uint8_t>(next >> (8 * i));
    b[6] = 0x40;
    b[8] = 0x80;
    ++next;
    return Uuid(b);
  }
};

}  // namespace vy::bench
