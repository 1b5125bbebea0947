#pragma once
// The session fixture (real TLS to the fake service) with what the account tests share.

#include <gtest/gtest.h>

#include "../session/fixture.h"

namespace murmelo::core::test {

class AccountFixture : public SessionFixture {
 protected:
  template <class T>
  T run(Task<T> task) {
    return runtime.block_on(std::move(task));
  }
  // The body of the only recorded request to `path`.
  std::string body_of(const std::string& method, const std::string& path) {
    std::string out;
    int seen = 0;
    for (const auto& r : fake->requests())
      if (r.method == method && r.path == path) {
        out = r.body;
        ++seen;
      }
    EXPECT_EQ(seen, 1) << method << " " << path;
    return out;
  }
  vy::testing::fake::HttpFault raw(std::string method, std::string path, std::string body, unsigned status = 200) {
    vy::testing::fake::HttpFault f;
    f.method = std::move(method);
    f.path = std::move(path);
    f.raw_body = std::move(body);
    f.status = status;
    return f;
  }
  void expect_code(const ClientError& error, std::string_view code) { EXPECT_EQ(client_error_code(error), code); }
  // Signs out locally in one of the states that hold no usable token.
  void set_state(const AuthState& state) {
    core.session.state = state;
    if (state.kind == AuthKind::signed_out) core.session.token.reset();
    publish_auth_state(core.session, core.auth_channel);
  }
};

}  // namespace murmelo::core::test
