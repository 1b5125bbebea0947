/*
 * Reads the system clock as a count since 1970 and converts between milliseconds and RFC 3339
 * text. Parsing goes through parse_rfc3339 and so shares the range of an Instant; formatting works
 * on the milliseconds directly, without that limit.
 */
#include "json/unix_time.h"

#include <chrono>
#include <cstdio>

#include "json/time.h"

namespace murmelo::json {

std::int64_t unix_now_ms() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : ms;
}

std::int64_t unix_now_seconds() {
  const auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0 : s;
}

std::optional<std::int64_t> unix_ms_from_rfc3339(std::string_view text) {
  auto t = parse_rfc3339(text);
  if (!t) return std::nullopt;
  // Floor, not a cast toward zero: half a millisecond before 1970 gives -1, not 0.
  return std::chrono::floor<std::chrono::milliseconds>(t->time_since_epoch()).count();
}

std::string rfc3339_from_unix_ms(std::int64_t ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> t{milliseconds(ms)};
  // Rounding down keeps the time of day non-negative before 1970: -1 ms is 1969-12-31 plus
  // 86399999 ms, written 23:59:59.999.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const int y = static_cast<int>(ymd.year());
  if (y < 0 || y > 9999) return {};
  const auto in_day = t - day;
  const auto h = duration_cast<hours>(in_day);
  const auto mi = duration_cast<minutes>(in_day - h);
  const auto s = duration_cast<seconds>(in_day - h - mi);
  const auto frac = (in_day - h - mi - s).count();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", y, static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(h.count()), static_cast<int>(mi.count()),
                static_cast<int>(s.count()));
  std::string out = buf;
  if (frac != 0) {
    // Padding keeps leading zeros: 50 becomes ".050", then ".05". As frac is not zero, the
    // trimming stops at a digit.
    std::snprintf(buf, sizeof buf, ".%03d", static_cast<int>(frac));
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  out += "Z";
  return out;
}

}  // namespace murmelo::json
