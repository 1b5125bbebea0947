#pragma once
// What the sign-in and account command bodies share: the core client's session, the
// auth-state answer, secret arguments and the locale check.

#include <openssl/crypto.h>

#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/command_error.h"
#include "lib/dispatcher.h"
#include "model/me.h"
#include "session/auth_state.h"
#include "session/secret_text.h"

namespace vy::desktop {

inline murmelo::core::SessionCore& session_of(const CommandCall& call) { return call.running().client->session; }

inline CommandResult reply_state(murmelo::core::Result<murmelo::core::AuthState> result) {
  if (!result) return std::unexpected(command_error_from(std::move(result.error())));
  return murmelo::core::auth_state_reply(std::move(*result));
}

// The argument's text, copied into a secret, and the argument's own buffer zeroed.
inline murmelo::core::SecretText take_secret(CommandCall& call, const char* key) {
  boost::json::string& text = call.args.at(key).as_string();
  murmelo::core::SecretText secret{std::string_view(text)};
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  return secret;
}

inline std::optional<ArgumentFailure> check_locale(const boost::json::object& args) {
  const auto* v = args.if_contains("locale");
  if (!v) return ArgumentFailure{"locale", "missing"};
  if (!murmelo::core::read_locale_argument(*v)) return ArgumentFailure{"locale", "expected \"ar\" or \"en\""};
  return std::nullopt;
}

}  // namespace vy::desktop
