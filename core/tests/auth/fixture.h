/*
 * Lets a test walk through sign-in against the fake service and then look at what was sent. A test
 * adds an account, signs in with its password and, if it has a second factor, submits a code
 * computed from its secret. The request helpers then search what the fake service recorded. Time
 * has two sources: clock_offset drives the core's monotonic clock, while codes follow the real
 * system clock, so moving the first does not change a code.
 */
#pragma once
// The session fixture with what the account tests add: accounts on the fake service,
// the recorded request bodies, and a monotonic clock the test moves.

#include <boost/json/parse.hpp>

#include "../session/fixture.h"
#include "auth/sign_in.h"
#include "fake_service/totp.h"

namespace murmelo::core::test {

class AuthFixture : public SessionFixture {
 protected:
  AuthFixture() {
    // Reads clock_offset at each call, so a change takes effect at once.
    core.monotonic_now = [this] { return std::chrono::steady_clock::time_point{} + clock_offset; };
  }

  struct Account {
    std::string id;
    std::string password = "secret-password-1";
    std::optional<std::string> totp;
  };
  Account add(const std::string& name, bool with_totp = false, bool must_change = false) {
    Account a;
    if (with_totp) a.totp = vy::testing::fake::new_totp_secret();
    a.id = fake->add_account({.username = name,
                              .display_name = name,
                              .email = name + "@example.com",
                              .password = a.password,
                              .must_change_password = must_change,
                              .totp_secret = a.totp,
                              .role = "member"});
    return a;
  }
  std::string code_now(const Account& a) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    // The account must have been added with a second factor, since totp is read without a check.
    return vy::testing::fake::totp_code(*a.totp, now);
  }

  Result<AuthState> sign_in_now(const std::string& login, const std::string& password) {
    // Qualified because the session fixture has a sign_in of its own, which would hide the
    // function.
    return runtime.block_on(core::sign_in(core, login, SecretText(password)));
  }
  Result<AuthState> code_now(const std::string& code) {
    return runtime.block_on(sign_in_code(core, SecretText(code)));
  }
  std::string last_body_text(const std::string& path) {
    const auto all = fake->requests();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->path == path) return it->body;
    return {};
  }
  // The body of the last request to `path`, or null.
  boost::json::value last_body(const std::string& path) {
    const auto text = last_body_text(path);
    // Parsing an empty text would fail, so it is answered with null.
    if (text.empty()) return nullptr;
    return boost::json::parse(text);
  }
  std::size_t count(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : fake->requests()) n += r.path == path;
    return n;
  }
  static std::string code_of(const Result<AuthState>& r) { return r ? "ok" : client_error_code(r.error()); }

  std::chrono::steady_clock::duration clock_offset{std::chrono::hours(1)};
};

}  // namespace murmelo::core::test
