/*
 * Turns RFC 3339 text into times and back, and orders texts by the instants they name. Parsing
 * first yields whole UTC seconds, a fraction and an offset; a second step narrows that to a
 * nanosecond Instant, which the comparison uses. Formatting has a separate path for each of the
 * two forms.
 */
#include "json/time.h"

#include <fmt/format.h>

namespace murmelo::json {

namespace {

// Reads exactly n digits; out changes only on success, and a range past the end fails before any
// byte is read.
bool digits(std::string_view t, std::size_t at, std::size_t n, int& out) {
  if (at + n > t.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::optional<Rfc3339Time> parse_rfc3339_time(std::string_view t) {
  using namespace std::chrono;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // The length test precedes the first direct index: 20 is the 19 characters of date and time plus
  // at least a zone letter, so t[19] below exists.
  if (!digits(t, 0, 4, y) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-' ||
      !digits(t, 8, 2, d) || (t[10] != 'T' && t[10] != 't') || !digits(t, 11, 2, h) ||
      t[13] != ':' || !digits(t, 14, 2, mi) || t[16] != ':' || !digits(t, 17, 2, s))
    return std::nullopt;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ok() refuses days such as February 30. Second 60 passes in any minute and carries over in the
  // sum below: 23:59:60 becomes 00:00:00 of the next day.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  std::size_t i = 19;
  nanoseconds frac{0};
  if (t[i] == '.') {
    ++i;
    std::size_t start = i;
    std::int64_t ns = 0;
    std::size_t n = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      if (n < 9) {
        ns = ns * 10 + (t[i] - '0');
        ++n;
      }
      ++i;
    }
    if (i == start) return std::nullopt;
    // Scales to nanoseconds: ".5" leaves ns = 5 and n = 1, and eight more zeros make 500000000.
    for (; n < 9; ++n) ns *= 10;
    frac = nanoseconds{ns};
  }
  if (i >= t.size()) return std::nullopt;
  minutes offset{0};
  if (t[i] == 'Z' || t[i] == 'z') {
    ++i;
  } else if (t[i] == '+' || t[i] == '-') {
    int oh = 0, om = 0;
    if (!digits(t, i + 1, 2, oh) || i + 3 >= t.size() || t[i + 3] != ':' ||
        !digits(t, i + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = hours{oh} + minutes{om};
    if (t[i] == '-') offset = -offset;
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  const sys_seconds local = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s};
  // A positive offset means the written clock is ahead of UTC: 10:00 at +01:00 is stored as 09:00.
  return Rfc3339Time{local - offset, frac, offset};
}

std::optional<std::string> format_rfc3339_time(const Rfc3339Time& t) {
  using namespace std::chrono;
  const sys_seconds local = t.utc + t.offset;
  const auto day_point = floor<days>(local);
  const year_month_day ymd{day_point};
  const int y = static_cast<int>(ymd.year());
  if (y < 0 || y > 9999) return std::nullopt;
  const hh_mm_ss<seconds> tod{local - day_point};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", y, static_cast<unsigned>(ymd.month()),
                                static_cast<unsigned>(ymd.day()), tod.hours().count(), tod.minutes().count(),
                                tod.seconds().count());
  if (const auto ns = t.fraction.count(); ns != 0) {
    std::string f = fmt::format("{:09}", ns);
    while (f.back() == '0') f.pop_back();
    out += '.';
    out += f;
  }
  if (t.offset == minutes{0}) {
    out += 'Z';
  } else {
    // Dividing the magnitude keeps the sign out of both fields: -90 gives 90, then "-01:30".
    const auto m = t.offset < minutes{0} ? -t.offset.count() : t.offset.count();
    out += fmt::format("{}{:02}:{:02}", t.offset < minutes{0} ? '-' : '+', m / 60, m % 60);
  }
  return out;
}

std::optional<Instant> parse_rfc3339(std::string_view text) {
  using namespace std::chrono;
  auto t = parse_rfc3339_time(text);
  if (!t) return std::nullopt;
  // Nanoseconds since 1970 reach from 1677 to 2262; beyond that there is no Instant.
  constexpr auto kLimit = duration_cast<seconds>(nanoseconds::max()) - seconds{1};
  const auto since = t->utc.time_since_epoch();
  // Checked in seconds, since converting a far year to nanoseconds would overflow; the second
  // taken off the limit leaves room for the fraction.
  if (since > kLimit || since < -kLimit) return std::nullopt;
  return Instant{duration_cast<nanoseconds>(since)} + t->fraction;
}

std::string format_rfc3339(Instant t) {
  using namespace std::chrono;
  auto day_point = floor<days>(t);
  year_month_day ymd{day_point};
  hh_mm_ss<nanoseconds> tod{t - day_point};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  auto ns = tod.subseconds().count();
  if (ns != 0) {
    std::string f = fmt::format("{:09}", ns);
    while (f.back() == '0') f.pop_back();
    out += '.';
    out += f;
  }
  out += 'Z';
  return out;
}

std::partial_ordering operator<=>(const TimeText& a, const TimeText& b) {
  auto x = a.instant();
  auto y = b.instant();
  // Without an instant on both sides, only identical texts are equivalent. That includes valid
  // times beyond an Instant: "9999-12-31T23:59:59Z" equals itself but is unordered against a 2024
  // time.
  if (!x || !y)
    return a.text_ == b.text_ ? std::partial_ordering::equivalent : std::partial_ordering::unordered;
  return *x <=> *y;
}

}  // namespace murmelo::json
