#pragma once

// Times as the Unix clock counts them, and their RFC 3339 texts: the one place that
// reads the wall clock in milliseconds or seconds and converts between the two forms.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murmelo::json {

// Now, never before the epoch.
std::int64_t unix_now_ms();
std::int64_t unix_now_seconds();

// The instant an RFC 3339 date-time names, in milliseconds since the epoch (rounded
// down); none for a text that is no date-time or a time past what an Instant holds.
std::optional<std::int64_t> unix_ms_from_rfc3339(std::string_view text);

// UTC with 'Z' and milliseconds only when not whole seconds (".5", ".25", ".125");
// empty when the date leaves the years 0000 to 9999.
std::string rfc3339_from_unix_ms(std::int64_t ms);

}  // namespace murmelo::json
