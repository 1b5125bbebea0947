/*
 * Points an ApiContext at a fake service and gives a test two accounts, with a session token for
 * the first. A test can queue a fault built by answer, drive a coroutine through run, which blocks
 * the test thread until it ends, and then check the outcome with code or the request with last.
 * Service, certificate, runtime and context depend on each other, so their declaration order
 * matters.
 */
#pragma once
// The chat fetches against the fake service over TLS: ann signed in with a real token,
// bob beside her, and a fault that answers one path with a status and a raw body.

#include <gtest/gtest.h>

#include "api/address.h"
#include "fake_service/fake_service.h"
#include "runtime/runtime.h"
#include "tls/test_ca.h"

namespace murmelo::core::test {

namespace fake = vy::testing::fake;

class ChatFetchTest : public ::testing::Test {
 protected:
  static fake::HttpFault answer(std::string path, unsigned status, std::optional<std::string> raw_body, std::string code = {}) {
    fake::HttpFault f;
    f.method = "GET";
    f.path = std::move(path);
    f.status = status;
    f.code = std::move(code);
    f.raw_body = std::move(raw_body);
    return f;
  }
  ChatFetchTest() {
    api = make_api_context(runtime.executor(), *parse_server_address(service.api_url()), ApiClientSettings{"Vy-Desktop/0.5.0"});
    ann = account("ann");
    bob = account("bob");
    token = service->open_session(ann);
  }
  // The destructor body runs before any member is destroyed, so the runtime is shut down while the
  // context, the certificate file and the service still exist.
  ~ChatFetchTest() override { runtime.shutdown(); }

  template <class T>
  T run(Task<T> task) {
    return runtime.block_on(std::move(task));
  }
  std::string account(const std::string& name) {
    return service->add_account({.username = name, .display_name = "User " + name, .email = name + "@example.com",
                                 .password = "secret-password-1", .must_change_password = false,
                                 .totp_secret = std::nullopt, .role = "member"});
  }
  std::string group(std::vector<std::string> members, std::string title = "Team") {
    fake::NewConversation c;
    c.kind = "group";
    c.title = std::move(title);
    c.created_by = ann;
    c.member_ids = std::move(members);
    return service->add_conversation(c);
  }
  static Uuid id_of(const std::string& text) { return *Uuid::parse(text); }
  // The last recorded request to a path.
  fake::RecordedRequest last(const std::string& path) {
    // The loop runs on past a match so that the latest one wins; with no match a
    // default-constructed request comes back.
    fake::RecordedRequest out;
    for (const auto& r : service->requests())
      if (r.path == path) out = r;
    return out;
  }
  template <class T>
  static std::string code(const Result<T>& r) {
    // Success maps to "ok", so one string comparison checks either outcome.
    return r ? std::string("ok") : client_error_code(r.error());
  }

  fake::FakeService service;
  vy::testing::ScopedCertFile trust{service.ca_bundle()};
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 1}};
  ApiContext api;
  std::string ann, bob, token;
};

}  // namespace murmelo::core::test
