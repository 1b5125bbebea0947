/*
 * Makes random identifiers with OpenSSL's generator, and formats, measures or checks text. The
 * random ones all draw on random_bytes, which throws when the generator fails, so none returns a
 * value built from its zeroed buffer. The others depend only on their arguments.
 */
#include "fake_service/util.h"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <stdexcept>

#include <fmt/format.h>

#include "text/ascii.h"

namespace vy::testing::fake {
namespace {

template <std::size_t N>
std::array<unsigned char, N> random_bytes() {
  std::array<unsigned char, N> out{};
  if (RAND_bytes(out.data(), static_cast<int>(N)) != 1) throw std::runtime_error("RAND_bytes failed");
  return out;
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::string new_uuid() {
  auto b = random_bytes<16>();
  // The high nibble becomes the version digit: 0xab turns into 0x4b.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  // The top two bits become 10, so this group starts with 8, 9, a or b.
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0f]);
  }
  return out;
}

std::string new_token() { return murmelo::text::hex_encode(random_bytes<32>()); }

std::string random_digits(int n) {
  std::string out;
  while (static_cast<int>(out.size()) < n) {
    auto b = random_bytes<1>();
    // Bytes 250 to 255 are thrown away: 256 is no multiple of 10, and keeping them would make 0 to
    // 5 more likely than 6 to 9.
    if (b[0] < 250) out.push_back(static_cast<char>('0' + b[0] % 10));
  }
  return out;
}

std::string rfc3339(Clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  long frac = static_cast<long>(ms % 1000);
  // Division rounds towards zero, so times before 1970 need a borrow: -1 ms becomes second -1 and
  // fraction 999, printed as 23:59:59.999.
  if (frac < 0) {
    frac += 1000;
    --secs;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
}

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    // Continuation bytes (10xxxxxx) are not counted: the two bytes c3 a9 make one character.
    if ((c & 0xc0) != 0x80) ++n;
  }
  return n;
}

bool looks_like_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

std::string lower_ascii(std::string_view text) { return murmelo::text::ascii_lower(text); }

}  // namespace vy::testing::fake
