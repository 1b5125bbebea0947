#pragma once
// One computer of an account for the engine tests: a session on its own files (device
// record, e2e.db) against a service address, as the test process or a child process
// that is killed midway builds it.

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "api/address.h"
#include "chat/core/core.h"
#include "e2e_engine/port.h"
#include "runtime/runtime.h"

namespace murmelo::core::test {

// The engine's port a computer's chat core was given (use_engine).
inline EnginePort& engine_of(ChatCore& chat) { return static_cast<EnginePort&>(*chat.e2e); }

struct Computer {
  Computer(Runtime& runtime, const std::string& api_url, const std::filesystem::path& dir, const Uuid& user_id,
           const Uuid& device_id, const std::string& session_token, std::uint8_t local_key,
           std::shared_ptr<EventSink> sink = nullptr)
      : client(std::make_shared<CoreClient>()), token(session_token), user(user_id), device(device_id) {
    SessionCore& s = client->session;
    s.api = make_api_context(runtime.executor(), *parse_server_address(api_url), ApiClientSettings{"Vy-Desktop/0.5.0"});
    s.credentials = std::make_shared<MemoryCredentialStore>();
    s.credential_entry = {"test.vy", "session"};
    s.local_store = LocalFiles{dir / "files", std::make_shared<LocalStore>()};
    s.device = DeviceInfo{dir / "device.json", "Test", "0.5.0"};
    s.blocking = &runtime.blocking_pool();
    remember_user_device(s.device.path, user, device);
    std::array<std::uint8_t, 32> k{};
    k.fill(local_key);
    s.session.token = SecretText(token);
    s.session.account = SessionAccount{user, KeyBytes(k)};
    Me me;
    me.id = user;
    s.session.state = AuthState::signed_in(me);
    chat = ChatCore::create(client, std::move(sink), CoreConfig{});
  }
  std::shared_ptr<CoreClient> client;
  std::shared_ptr<ChatCore> chat;
  std::string token;
  Uuid user;
  Uuid device;
};

}  // namespace murmelo::core::test
