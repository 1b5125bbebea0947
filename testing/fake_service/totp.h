#pragma once
// Time-based one-time codes (RFC 6238 with HMAC-SHA1, 30-second steps, six digits),
// as authenticator apps make them.

#include <cstdint>
#include <string>
#include <string_view>

namespace vy::testing::fake {

// A fresh shared secret: 20 random bytes in RFC 4648 base32 without padding.
std::string new_totp_secret();
// The six-digit code of a base32 secret for the 30-second step that holds unix_seconds.
std::string totp_code(std::string_view base32_secret, std::int64_t unix_seconds);
// True when the code matches the current step or one step either side.
bool totp_accepts(std::string_view base32_secret, std::string_view code, std::int64_t unix_seconds);

}  // namespace vy::testing::fake
