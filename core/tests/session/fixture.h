/*
 * Wires a SessionCore to a local fake service, an in-memory credential store and a temporary
 * folder, and gives tests the means to sign in, place files and read back what was stored.
 * `sign_in` registers an account with the service, opens a session there and hands the token to
 * `set_signed_in`, which fills the session directly and publishes the state. Tests that need no
 * service call `set_signed_in` alone; neither writes to the credential store. The helpers change
 * the shared `core` without taking the session lock, so use them only while no task is working on
 * it.
 */
#pragma once
// A session core against the fake service: real TLS, an in-memory credential store,
// a fresh files folder and device.json in a temporary folder.

#include <gtest/gtest.h>

#include <fstream>

#include "api/address.h"
#include "fake_service/fake_service.h"
#include "runtime/runtime.h"
#include "session/session_end.h"
#include "support/temp_dir.h"
#include "tls/test_ca.h"

namespace murmelo::core::test {

// uid(1) reads 10000000-0000-0000-0000-000000000001; only the low eight bits of n count.
inline Uuid uid(int n) {
  std::array<std::uint8_t, 16> b{};
  b[0] = 0x10;
  b[15] = static_cast<std::uint8_t>(n);
  return Uuid(b);
}
inline KeyBytes key(std::uint8_t n) {
  std::array<std::uint8_t, 32> b{};
  b.fill(n);
  return KeyBytes(b);
}

inline vy::testing::fake::HttpFault fault(std::string method, std::string path, unsigned status, std::string code,
                                          std::chrono::milliseconds delay = {}) {
  vy::testing::fake::HttpFault f;
  f.method = std::move(method);
  f.path = std::move(path);
  f.status = status;
  f.code = std::move(code);
  f.delay = delay;
  return f;
}

// The username is "ann" for every id, so compare ids to tell two accounts apart.
inline Me me_of(const Uuid& id, std::string display = "Ann") {
  Me me;
  me.id = id;
  me.username = "ann";
  me.display_name = std::move(display);
  return me;
}

class SessionFixture : public ::testing::Test {
 protected:
  SessionFixture() {
    core.api = make_api_context(runtime.executor(), *parse_server_address(fake.api_url()), ApiClientSettings{"Vy-Desktop/0.5.0"});
    core.credential_entry = {"dod.oz.aridura", "session"};
    core.credentials = store;
    core.local_store = LocalFiles{dir / "files", std::make_shared<LocalStore>()};
    core.device = DeviceInfo{dir / "data" / "device.json", "Test", "0.5.0"};
    core.blocking = &runtime.blocking_pool();
  }
  // Runs before the members are destroyed, so the runtime is shut down while `core`, the store and
  // the folder still exist.
  ~SessionFixture() override { runtime.shutdown(); }

  // An account on the fake service, signed in here with its token.
  Uuid sign_in(const std::string& name = "ann") {
    const std::string id = fake->add_account({.username = name,
                                                   .display_name = name,
                                                   .email = name + "@example.com",
                                                   .password = "secret-password-1",
                                                   .must_change_password = false,
                                                   .totp_secret = std::nullopt,
                                                   .role = "member"});
    token = fake->open_session(id);
    const Uuid user = *Uuid::parse(id);
    set_signed_in(user, token);
    return user;
  }
  void set_signed_in(const Uuid& user, const std::string& t, std::uint8_t k = 0x42) {
    core.session.token = SecretText(t);
    core.session.account = SessionAccount{user, key(k)};
    core.session.state = AuthState::signed_in(me_of(user));
    // Subscribers that join later start from the signed-in state and see only what the test
    // causes.
    publish_auth_state(core.session, core.auth_channel);
  }

  std::filesystem::path folder(const Uuid& user) { return dir / "files" / user.to_string(); }
  void touch(const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  // No value means the entry is absent, which differs from a record with an empty token.
  std::optional<V2> stored() {
    auto text = store->stored(core.credential_entry);
    if (!text) return std::nullopt;
    return parse_credential_record(SecretText(*text));
  }
  std::vector<std::string> paths_seen() {
    std::vector<std::string> out;
    for (const auto& r : fake->requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  vy::testing::TempDir dir;
  vy::testing::fake::FakeService fake;
  // Needs the fake service's certificate, so it must be declared after `fake`.
  vy::testing::ScopedCertFile trust{fake.ca_bundle()};
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 2}};
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
  SessionCore core;
  std::string token;
};

}  // namespace murmelo::core::test
