#pragma once
// The account password: the change of the signed-in account's password (also the one
// the service can impose at sign-in) and the recovery of a lost one by an e-mailed code.

#include <optional>
#include <string_view>

#include "model/me.h"
#include "session/session_state.h"

namespace murmelo::core {

// POST v1/auth/password under the session lock, then GET v1/me. Without `current`,
// the password kept from the sign-in is sent; with neither, "client.wrong_state".
// A failed re-read after the change still succeeds: the state keeps its account
// and asks for the current password from then on.
Task<Result<AuthState>> change_password(SessionCore& core, std::optional<SecretText> current, SecretText next);

// POST v1/auth/password/forgot, without a token.
Task<Result<void>> password_forgot(const ApiContext& api, std::string_view email, Locale locale);
// POST v1/auth/password/reset, without a token; the session is not touched.
Task<Result<void>> password_reset(const ApiContext& api, std::string_view email, std::string_view code,
                                  SecretText new_password);

std::string_view locale_text(Locale locale);

}  // namespace murmelo::core
