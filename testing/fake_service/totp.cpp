/*
 * Makes random base32 secrets and derives short numeric codes from a secret and a time. totp_code
 * turns the secret back into key bytes, hashes the number of the 30-second step and cuts a number
 * out of the hash; totp_accepts compares its text for neighbouring steps. No state is kept between
 * calls.
 */
#include "fake_service/totp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

namespace vy::testing::fake {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

std::vector<unsigned char> base32_decode(std::string_view text) {
  std::vector<unsigned char> out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a';
    else if (c >= '2' && c <= '7') v = c - '2' + 26;
    else continue;
    // Old bits shifted out at the top are harmless: fewer than 8 are still wanted at this point,
    // and unsigned overflow wraps.
    buffer = (buffer << 5) | static_cast<unsigned>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((buffer >> bits) & 0xff));
    }
  }
  // Bits that do not fill a last byte are dropped.
  return out;
}

}  // namespace

std::string new_totp_secret() {
  std::array<unsigned char, 20> raw{};
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) throw std::runtime_error("RAND_bytes failed");
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned char c : raw) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(kAlphabet[(buffer >> bits) & 0x1f]);
    }
  }
  // 20 bytes are 160 bits, exactly 32 characters, so this runs only if the size of raw changes.
  if (bits > 0) out.push_back(kAlphabet[(buffer << (5 - bits)) & 0x1f]);
  return out;
}

std::string totp_code(std::string_view base32_secret, std::int64_t unix_seconds) {
  const auto key = base32_decode(base32_secret);
  // Times before the epoch count as step 0; 59 seconds gives step 1.
  const std::uint64_t counter = static_cast<std::uint64_t>(unix_seconds < 0 ? 0 : unix_seconds) / 30;
  std::array<unsigned char, 8> msg{};
  for (int i = 7; i >= 0; --i) msg[static_cast<std::size_t>(i)] = static_cast<unsigned char>((counter >> (8 * (7 - i))) & 0xff);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), msg.data(), msg.size(), mac, &mac_len);
  // The low four bits give 0 to 15, so the four bytes read end at index 18 at most, inside SHA-1's
  // 20 bytes.
  const int offset = mac[mac_len - 1] & 0x0f;
  const std::uint32_t bin = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) |
                            (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                            (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
                            static_cast<std::uint32_t>(mac[offset + 3]);
  return fmt::format("{:06}", bin % 1000000);
}

bool totp_accepts(std::string_view base32_secret, std::string_view code, std::int64_t unix_seconds) {
  for (int step = -1; step <= 1; ++step) {
    if (totp_code(base32_secret, unix_seconds + step * 30) == code) return true;
  }
  return false;
}

}  // namespace vy::testing::fake
