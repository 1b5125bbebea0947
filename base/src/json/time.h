#pragma once

// RFC 3339 date-times. Records keep a time as the text the service wrote
// (`TimeText`); comparing two of them compares the instants they name, so that
// "2024-01-01T10:00:00+01:00" and "2024-01-01T09:00:00Z" are equal.

#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace murmelo::json {

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

// A date-time as it was written: the UTC instant in whole seconds, the fraction of a
// second and the offset it was written in. It holds every year from 0000 to 9999,
// where an Instant (nanoseconds) ends in 2262 ("9999-12-31T23:59:59Z" is how the
// service writes "never"). Ordered by the instant alone.
struct Rfc3339Time {
  std::chrono::sys_seconds utc{};
  std::chrono::nanoseconds fraction{0};  // 0 <= fraction < 1 s
  std::chrono::minutes offset{0};

  friend std::strong_ordering operator<=>(const Rfc3339Time& a, const Rfc3339Time& b) {
    if (auto c = a.utc <=> b.utc; c != 0) return c;
    return a.fraction <=> b.fraction;
  }
  friend bool operator==(const Rfc3339Time& a, const Rfc3339Time& b) { return (a <=> b) == 0; }
};

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; 'T' and 'Z' in either case;
// a leap second (60) counts as the next second. Digits past nanoseconds are dropped.
std::optional<Rfc3339Time> parse_rfc3339_time(std::string_view text);
// Written in the time's own offset ("Z" for a zero offset), with a fraction only when
// it is not zero (trailing zeros dropped); none when the local date leaves the years
// 0000 to 9999.
std::optional<std::string> format_rfc3339_time(const Rfc3339Time& t);

// As parse_rfc3339_time, as an instant; none for a time an Instant cannot hold.
std::optional<Instant> parse_rfc3339(std::string_view text);
// UTC with 'Z'; fractions only when not whole seconds (up to nanoseconds, trailing
// zeros dropped).
std::string format_rfc3339(Instant t);

class TimeText {
 public:
  TimeText() = default;
  explicit TimeText(std::string text) : text_(std::move(text)) {}
  static TimeText from(Instant t) { return TimeText(format_rfc3339(t)); }

  [[nodiscard]] const std::string& text() const { return text_; }
  // None when the text is no RFC 3339 date-time.
  [[nodiscard]] std::optional<Instant> instant() const { return parse_rfc3339(text_); }

  // Ordered by instant; a text that does not parse is unordered against anything.
  friend std::partial_ordering operator<=>(const TimeText& a, const TimeText& b);
  friend bool operator==(const TimeText& a, const TimeText& b) {
    return (a <=> b) == std::partial_ordering::equivalent;
  }

 private:
  std::string text_;
};

}  // namespace murmelo::json
