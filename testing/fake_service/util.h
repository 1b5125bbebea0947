#pragma once
// Small helpers of the fake service: random ids and tokens, time stamps.

#include <chrono>
#include <string>
#include <string_view>

namespace vy::testing::fake {

using Clock = std::chrono::system_clock;

// Lowercase hyphenated UUID text (version 4).
std::string new_uuid();
// An opaque bearer-style token: 32 random bytes as lowercase hex.
std::string new_token();
// n random decimal digits.
std::string random_digits(int n);
// RFC 3339 UTC with milliseconds, for example "2026-12-21T21:55:00.123Z".
std::string rfc3339(Clock::time_point t);
// The number of Unicode scalar values in valid UTF-8 (invalid bytes count one each).
std::size_t utf8_length(std::string_view text);
// True when the text is a lowercase or uppercase hyphenated UUID.
bool looks_like_uuid(std::string_view text);
// Lowercases the ASCII letters of a UUID text.
std::string lower_ascii(std::string_view text);

}  // namespace vy::testing::fake
