#pragma once
// A computer of an account signed in to the fake service: a new session, or the one
// a restarted computer keeps; its encryption set up as the set-up dialog does it.

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "computer.h"
#include "client/start.h"
#include "e2e_engine/identity/setup.h"
#include "e2e_engine/worker/inbox_pass.h"
#include "e2e_engine/port.h"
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

// A member account of the fake service named `name` (username, display name and mail).
inline std::string add_member_account(vy::testing::fake::FakeService& service, const std::string& name) {
  return service->add_account({.username = name,
                               .display_name = name,
                               .email = name + "@example.com",
                               .password = "secret-password-1",
                               .must_change_password = false,
                               .totp_secret = std::nullopt,
                               .role = "member"});
}

// The account's encryption set up on this computer: the recovery words made, and the
// first, sixth and twelfth typed back.
inline Result<void> set_up_computer_encryption(Runtime& runtime, Computer& c) {
  auto begun = runtime.block_on(e2e_begin_setup(*c.client));
  if (!begun) return std::unexpected(std::move(begun.error()));
  std::vector<std::string> list;
  std::stringstream in{std::string(begun->view())};
  for (std::string w; in >> w;) list.push_back(w);
  if (list.size() < 12) return std::unexpected(ClientError::protocol("fewer than 12 words"));
  std::vector<TypedWord> typed;
  for (std::uint64_t p : {0, 5, 11}) typed.push_back({p, SecretText(list[p])});
  return runtime.block_on(e2e_finish_setup(*c.client, c.chat->chat_parts(), std::move(typed)));
}

}  // namespace murmelo::core::test
