#pragma once
// Two-step verification: set-up (a secret and its QR image), turning it on with a
// code from the authenticator app (the answer holds the recovery codes) and turning
// it off with the password and a code. The service checks every code.

#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "session/session_state.h"

namespace murmelo::core {

struct TotpSetupResponse {
  std::string secret;
  std::string otpauth_url;  // drawn as the QR image, never passed on
};
constexpr auto json_record(json::Tag<TotpSetupResponse>) {
  return json::record("TotpSetupResponse", json::required("secret", &TotpSetupResponse::secret),
                      json::required("otpauth_url", &TotpSetupResponse::otpauth_url));
}

struct RecoveryCodes {
  std::vector<std::string> recovery_codes;
};
constexpr auto json_record(json::Tag<RecoveryCodes>) {
  return json::record("RecoveryCodes", json::required("recovery_codes", &RecoveryCodes::recovery_codes));
}

// What totp_setup hands the user interface.
struct TotpSetupReply {
  std::string secret;
  std::string qr_data_uri;
};
constexpr auto json_record(json::Tag<TotpSetupReply>) {
  return json::record("TotpSetupReply", json::required("secret", &TotpSetupReply::secret),
                      json::required("qr_data_uri", &TotpSetupReply::qr_data_uri));
}

// Drops every White_Space character and maps Arabic-Indic and extended Arabic-Indic
// digits to ASCII; nothing else changes and nothing is checked.
std::string normalize_totp_code(std::string_view code);

// POST v1/auth/totp/setup.
Task<Result<TotpSetupReply>> totp_setup(SessionCore& core);
// POST v1/auth/totp/enable {"code"}; then the account is read again (its failure is
// not this call's). Answers the recovery codes in the service's order.
Task<Result<std::vector<std::string>>> totp_enable(SessionCore& core, std::string_view code);
// DELETE v1/auth/totp {"code","password"}; then the account is read again.
Task<Result<void>> totp_disable(SessionCore& core, SecretText password, std::string_view code);

}  // namespace murmelo::core
