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

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; 'T' and 'Z' in either case;
// a leap second (60) counts as the next second.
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
