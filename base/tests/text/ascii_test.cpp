// ASCII case mapping and hexadecimal digits: only A-Z and 0-9a-fA-F take part; every
// other byte, UTF-8 included, passes through or is refused.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/ascii.h"

namespace murmelo::text {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Ascii, LowerChangesOnlyAsciiLetters) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"Content-Type", "content-type"},
      {"HTTPS://EXAMPLE.COM/A", "https://example.com/a"},
      {"@[`{", "@[`{"},                  // the neighbours of A-Z and a-z
      {"\xC3\x84pfel", "\xC3\x84pfel"},  // "Ä": UTF-8 bytes stay, unlike a Unicode lower()
      {"\xC4\xB0I", "\xC4\xB0i"},        // dotted capital I stays; ASCII I has no Turkish rule
      {std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ascii_lower(c.in), c.out);
  }
  static_assert(ascii_lower('Z') == 'z' && ascii_lower('z') == 'z' && ascii_lower('\xC4') == '\xC4');
}

TEST(Ascii, IequalsComparesAfterAsciiLowering) {
  struct Case {
    const char *a, *b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},           {"Range", "RANGE", true},       {"range", "ranges", false},
      {"a", "b", false},        {"\xC3\x84", "\xC3\xA4", false},  // Ä and ä differ outside ASCII
      {"[", "{", false},        // 0x5B and 0x7B differ by 0x20 but are no letters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal);
  }
}

TEST(Hex, EncodesTwoDigitsAByteInEitherCase) {
  const std::array<std::uint8_t, 5> bytes{0x00, 0x0a, 0x7f, 0x80, 0xff};
  EXPECT_EQ(hex_encode(bytes), "000a7f80ff");
  EXPECT_EQ(hex_encode_upper(bytes), "000A7F80FF");
  const std::array<std::byte, 2> raw{std::byte{0xde}, std::byte{0x01}};
  EXPECT_EQ(hex_encode(raw), "de01");
  EXPECT_EQ(hex_encode(std::span<const std::uint8_t>{}), "");
}

TEST(Hex, DecodesEitherCaseAndRefusesAnythingElse) {
  struct Case {
    std::string in;
    std::optional<Bytes> out;
  };
  const Case cases[] = {
      {"", Bytes{}},
      {"00ff", Bytes{0x00, 0xff}},
      {"DeAdBeEf", Bytes{0xde, 0xad, 0xbe, 0xef}},
      {"abc", std::nullopt},   // odd length
      {"0g", std::nullopt},    // not a digit
      {"0 ", std::nullopt},    // a blank is not skipped
      {"-1", std::nullopt},
      {"\xC3\xA9", std::nullopt},                  // UTF-8 bytes
      {std::string("0\0", 2), std::nullopt},       // a zero byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(hex_decode(c.in), c.out);
  }
}

TEST(Hex, RoundTripsEveryByte) {
  Bytes all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(hex_decode(hex_encode(all)), all);
  EXPECT_EQ(hex_decode(hex_encode_upper(all)), all);
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool digit = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    EXPECT_EQ(is_hex_digit(ch), digit) << c;
  }
}

}  // namespace
}  // namespace murmelo::text
