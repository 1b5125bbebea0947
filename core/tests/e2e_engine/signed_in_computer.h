#pragma once
// A computer of an account signed in to the fake service: a new session, or the one
// a restarted computer keeps.

#include <memory>
#include <optional>
#include <string>

#include "computer.h"
#include "fake_service/fake_service.h"

namespace murmelo::core::test {

inline std::unique_ptr<Computer> signed_in_computer(Runtime& runtime, vy::testing::fake::FakeService& service,
                                                    const std::filesystem::path& dir, const std::string& user_id,
                                                    std::uint8_t local_key,
                                                    std::optional<std::string> kept_token = std::nullopt,
                                                    const std::string& session_name = "Test device") {
  const std::string token = kept_token ? *kept_token : service->open_session(user_id, session_name);
  const std::string device = service->with_world(
      [&](vy::testing::fake::World& w) { return w.sessions.at(w.session_by_token.at(token)).device.id; });
  return std::make_unique<Computer>(runtime, service.api_url(), dir, *Uuid::parse(user_id), *Uuid::parse(device),
                                    token, local_key);
}

}  // namespace murmelo::core::test
