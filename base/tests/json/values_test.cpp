// UUID, base64 and RFC 3339 value types.

#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "json/unix_time.h"
#include "test_records.h"

namespace {

namespace json = murmelo::json;
using json::Uuid;

// Whatever form was read, to_string() gives lower case with hyphens, so equal ids compare equal as
// text.
TEST(Uuid, FourTextFormsReadAsOne) {
  const std::string want = "6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b60";
  const std::vector<std::string> same = {
      want,
      "6F1C2A9E-0B7D-4E3A-9C11-2F5E8D7A4B60",
      "6f1c2a9e0b7d4e3a9c112f5e8d7a4b60",
      "{6f1c2a9e-0b7d-4e3a-9c11-2f5E8D7A4B60}",
      "urn:uuid:6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b60",
  };
  for (const auto& t : same) {
    auto u = Uuid::parse(t);
    ASSERT_TRUE(u) << t;
    EXPECT_EQ(u->to_string(), want) << t;
  }
  // Near misses: one digit too few or too many, a hyphen one place off, a wrong separator, an
  // unclosed brace, a trailing space. Braces and the urn:uuid: prefix are taken only around the
  // hyphenated form, so both are refused around 32 bare digits.
  const std::vector<std::string> refused = {
      "",
      "1234",
      "6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b6",
      "6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b600",
      "6f1c2a9e0-b7d-4e3a-9c11-2f5e8d7a4b60",
      "6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b6g",
      "6f1c2a9e-0b7d-4e3a-9c11+2f5e8d7a4b60",
      "{6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b60",
      "(6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b60)",
      "{6f1c2a9e0b7d4e3a9c112f5e8d7a4b60}",
      "urn:uuid:6f1c2a9e0b7d4e3a9c112f5e8d7a4b60",
      "uri:uuid:6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b60",
      "6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b6 ",
  };
  for (const auto& t : refused) EXPECT_FALSE(Uuid::parse(t)) << t;
}

// Every byte at every digit of each form: a hex digit in either case reads as its
// value, anything else refuses the whole text.
TEST(Uuid, EveryByteAtEveryDigit) {
  const std::string base = "00112233-4455-6677-8899-aabbccddeeff";
  // Positions in the finished 36-character text. They must stay in ascending order, because each
  // insert below shifts the characters after it.
  const std::vector<std::size_t> hyphens = {8, 13, 18, 23};
  for (bool hyphenated : {true, false}) {
    std::string form = base;
    if (!hyphenated) std::erase(form, '-');
    for (std::size_t at = 0; at < form.size(); ++at) {
      if (form[at] == '-') continue;
      // An int counter can reach 256 and end the loop; an unsigned char would wrap to 0 and never
      // stop.
      for (int c = 0; c < 256; ++c) {
        std::string text = form;
        // Byte 0 is covered too, since a std::string keeps its length with a zero inside.
        text[at] = static_cast<char>(c);
        const bool hex = std::isxdigit(c) != 0;
        auto u = Uuid::parse(text);
        ASSERT_EQ(u.has_value(), hex) << text;
        if (!hex) continue;
        std::string want = text;
        // The cast to unsigned char matters because std::tolower is undefined for negative values
        // other than EOF.
        for (char& ch : want) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (!hyphenated)
          for (std::size_t h : hyphens) want.insert(h, "-");
        ASSERT_EQ(u->to_string(), want) << text;
      }
    }
  }
}

// Only the one proper encoding of some bytes is accepted, which is why encoding the result must
// give back the same text. "Zg==" holds one byte in 12 bits, leaving 4 spare: g is 100000, so they
// are zero, while h is 100001 and "Zh==" is refused.
TEST(Base64, StrictDecoding) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  const std::vector<Case> cases = {
      {"", std::string()},
      {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")},
      {"+/+/", std::string("\xfb\xff\xbf")},
      {"Zg", std::nullopt},        // padding missing
      {"Zg=", std::nullopt},       // padding short
      {"Zh==", std::nullopt},      // leftover bits
      {"Zm9=", std::nullopt},      // leftover bits
      {"Zg==Zg==", std::nullopt},  // pad inside
      {"Z===", std::nullopt},
      {"====", std::nullopt},
      {"Zm 9", std::nullopt},      // white space
      {"Zm9v\n", std::nullopt},
      {"Zm-_", std::nullopt},      // URL alphabet
      {"Zg=a", std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = json::base64_decode(c.text);
    if (!c.bytes) {
      EXPECT_FALSE(d) << c.text;
      continue;
    }
    ASSERT_TRUE(d) << c.text;
    EXPECT_EQ(std::string(d->begin(), d->end()), *c.bytes) << c.text;
    auto bytes = reinterpret_cast<const std::uint8_t*>(c.bytes->data());
    EXPECT_EQ(json::base64_encode({bytes, c.bytes->size()}), c.text);
  }
  std::array<std::uint8_t, 32> key{};
  key.fill(0xAB);
  std::string text = json::base64_encode(key);
  // 32 bytes make 11 groups of up to three, and each group becomes four characters: 44.
  EXPECT_EQ(text.size(), 44U);
  std::array<std::uint8_t, 32> back{};
  EXPECT_TRUE(json::base64_decode_to(text, back));
  EXPECT_EQ(back, key);
  std::array<std::uint8_t, 31> short_buf{};
  // The text holds 32 bytes, so a buffer of 31 is refused.
  EXPECT_FALSE(json::base64_decode_to(text, short_buf));
}

// Comparison goes by instant, not by text: 10:00 at +01:00 equals 09:00Z. In the last ordering
// 23:30 at -01:00 is 00:30Z and 01:00 at +00:15 is 00:45Z. A leap second counts as the first
// second of the next minute.
TEST(Time, ComparedAsInstants) {
  using json::TimeText;
  EXPECT_EQ(TimeText("2024-01-01T10:00:00+01:00"), TimeText("2024-01-01T09:00:00Z"));
  EXPECT_EQ(TimeText("2024-01-01t09:00:00.000z"), TimeText("2024-01-01T09:00:00Z"));
  EXPECT_LT(TimeText("2024-01-01T09:00:00.5Z"), TimeText("2024-01-01T09:00:01Z"));
  EXPECT_LT(TimeText("2023-12-31T23:30:00-01:00"), TimeText("2024-01-01T01:00:00+00:15"));
  EXPECT_EQ(TimeText("2016-12-31T23:59:60Z"), TimeText("2017-01-01T00:00:00Z"));
  const std::vector<std::string> refused = {
      "", "2024-01-01", "2024-01-01T09:00:00", "2024-02-30T00:00:00Z", "2024-13-01T00:00:00Z",
      "2024-01-01T24:00:00Z", "2024-01-01T09:00:00.Z", "2024-01-01 09:00:00Z", "2024-01-01T09:00:00+0100",
      "2024-01-01T09:00:00Zjunk"};
  for (const auto& t : refused) EXPECT_FALSE(json::parse_rfc3339(t)) << t;
  // A text that is no time is neither before nor after a valid one, so both comparisons are false.
  EXPECT_FALSE(TimeText("nope") < TimeText("2024-01-01T00:00:00Z"));
  EXPECT_FALSE(TimeText("nope") > TimeText("2024-01-01T00:00:00Z"));

  auto t = json::parse_rfc3339("2024-02-29T23:59:59.123456789+02:00");
  ASSERT_TRUE(t);
  // The offset is applied and dropped, 23:59:59 at +02:00 becoming 21:59:59Z, while all nine
  // fraction digits survive.
  EXPECT_EQ(json::format_rfc3339(*t), "2024-02-29T21:59:59.123456789Z");
  EXPECT_EQ(json::format_rfc3339(*json::parse_rfc3339("1969-12-31T23:59:59.5Z")), "1969-12-31T23:59:59.5Z");
}

TEST(Time, EveryYearAsWrittenWithItsOffset) {
  // "Never" as the service writes it lies past what nanoseconds since 1970 can hold.
  auto never = json::parse_rfc3339_time("9999-12-31T23:59:59Z");
  auto now = json::parse_rfc3339_time("2024-05-01T10:00:00Z");
  ASSERT_TRUE(never && now);
  EXPECT_GT(*never, *now);
  EXPECT_FALSE(json::parse_rfc3339("9999-12-31T23:59:59Z"));
  EXPECT_FALSE(json::parse_rfc3339("1500-01-01T00:00:00Z"));
  EXPECT_TRUE(json::parse_rfc3339("2262-01-01T00:00:00Z"));
  // utc counts whole seconds, which leaves room for the year 0.
  EXPECT_EQ(json::parse_rfc3339_time("0000-01-01T00:00:00Z")->utc.time_since_epoch().count(), -62167219200);

  struct Case {
    std::string in;
    std::int64_t add_seconds;
    std::optional<std::string> out;
  };
  // The shift is applied to utc, and the text is then written in the offset that was read: 23:50
  // at +02:00 plus 900 seconds is 00:05 the next day, still at +02:00. Trailing zeros of a
  // fraction are dropped, and +00:00 becomes Z. Results outside the years 0000 to 9999 cannot be
  // written in four digits and give none.
  const std::vector<Case> cases = {
      {"2024-05-01T10:00:00Z", 900, "2024-05-01T10:15:00Z"},
      {"2024-05-01t10:00:00z", 0, "2024-05-01T10:00:00Z"},
      {"2024-05-01T23:50:00+02:00", 900, "2024-05-02T00:05:00+02:00"},
      {"2024-03-01T00:10:00-05:30", -900, "2024-02-29T23:55:00-05:30"},
      {"2024-05-01T10:00:00.120+00:00", 1, "2024-05-01T10:00:01.12Z"},
      {"9999-12-31T23:59:00Z", 59, "9999-12-31T23:59:59Z"},
      {"9999-12-31T23:59:00Z", 60, std::nullopt},
      {"0000-01-01T00:00:00Z", -1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto t = json::parse_rfc3339_time(c.in);
    ASSERT_TRUE(t);
    t->utc += std::chrono::seconds(c.add_seconds);
    EXPECT_EQ(json::format_rfc3339_time(*t), c.out);
  }
  // The same instant written in two offsets is one time.
  EXPECT_EQ(*json::parse_rfc3339_time("2024-01-01T10:00:00+01:00"), *json::parse_rfc3339_time("2024-01-01T09:00:00Z"));
}


// Milliseconds since the epoch and back, as stored rows keep times: rounded down on
// the way in, written with only the digits that are not zero on the way out.
TEST(Time, UnixMillisecondsAndTheirText) {
  EXPECT_EQ(json::rfc3339_from_unix_ms(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(json::rfc3339_from_unix_ms(-1), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(json::rfc3339_from_unix_ms(1'766'000'000'120), "2025-12-17T19:33:20.12Z");
  // One millisecond past the year 9999 the result is an empty string, so callers must check for
  // it.
  EXPECT_EQ(json::rfc3339_from_unix_ms(253402300800000), "");
  EXPECT_EQ(json::unix_ms_from_rfc3339("2025-12-17T20:33:20.1209+01:00"), 1'766'000'000'120);
  // Half a millisecond before the epoch gives -1: rounding goes down, where cutting towards zero
  // would give 0.
  EXPECT_EQ(json::unix_ms_from_rfc3339("1969-12-31T23:59:59.9995Z"), -1);
  EXPECT_FALSE(json::unix_ms_from_rfc3339("9999-12-31T23:59:59Z"));
  EXPECT_FALSE(json::unix_ms_from_rfc3339("yesterday"));
  // The two floors also check the units, as a count of seconds would fall far below the first.
  EXPECT_GT(json::unix_now_ms(), 1'700'000'000'000);
  EXPECT_GT(json::unix_now_seconds(), 1'700'000'000);
}

}  // namespace
