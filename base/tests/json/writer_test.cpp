// The ordered compact writer and round trips through the readers.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "test_records.h"

namespace {

namespace json = murmelo::json;
using fixture::ChatKind;
using fixture::Summary;
using fixture::User;
using json::Rules;

TEST(Writer, EscapesOnlyWhatMustBe) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"\xC3\xA9\xF0\x9F\x98\x80\xE2\x80\xA8", "\"\xC3\xA9\xF0\x9F\x98\x80\xE2\x80\xA8\""},
      // Bytes that are not UTF-8 would make unreadable JSON.
      {"a\xFF" "b\xC3", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    json::Writer w;
    w.string(c.in);
    EXPECT_EQ(w.text(), c.out);
  }
}

TEST(Writer, EscapesAtEveryPlaceInALongText) {
  // Long plain runs are scanned sixteen and eight bytes at a time: each sign that must
  // be escaped, at each place within and across those blocks, still is.
  struct Sign {
    std::string in;
    std::string out;
  };
  // 0x1f and the space lie on either side of the 0x20 limit, so a block compare that is off by one
  // fails here. Bytes with the high bit set must not be taken for negative, and so for control
  // signs.
  const std::vector<Sign> signs = {{"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {std::string(1, '\0'), "\\u0000"},
                                   {"\x1f", "\\u001f"}, {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", "\xEF\xBF\xBD"},
                                   {" ", " "}, {"~", "~"}, {"\x7f", "\x7f"}};
  for (const auto& sign : signs) {
    for (std::size_t at = 0; at < 40; ++at) {
      // With a one-byte sign the input is 40 bytes: two blocks of sixteen and one of eight. At 15
      // the two bytes of é lie across the first sixteen-byte edge; at 39 the sign stands right
      // before the closing quote.
      const std::string in = std::string(at, 'a') + sign.in + std::string(39 - at, 'b');
      const std::string out = "\"" + std::string(at, 'a') + sign.out + std::string(39 - at, 'b') + "\"";
      json::Writer w;
      w.string(in);
      EXPECT_EQ(w.text(), out) << "at " << at;
    }
  }
}

TEST(Writer, RecordInDeclarationOrderWithEveryKey) {
  Summary s;
  // The id is read from 32 uppercase digits without dashes, yet must be written in lowercase with
  // dashes.
  s.id = *json::Uuid::parse("6F1C2A9E0B7D4E3A9C112F5E8D7A4B60");
  s.kind = ChatKind::group;
  s.last_seq = -1;
  s.member_count = -1;
  EXPECT_EQ(json::write_text(s),
            R"({"id":"6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b60","kind":"group","title":null,"last_seq":-1,)"
            R"("member_count":-1,"unread_count":0,"level":0,"sound":"default","members":[]})");
}

TEST(Writer, OmittedNonesAndOtherValueTypes) {
  using fixture::Content;
  Content c;
  c.text = "hi";
  // Unset seq, key and tags lose their key altogether, unlike the null title of Summary, while
  // by_user and at are written even before they are set.
  EXPECT_EQ(json::write_text(c), R"({"text":"hi","by_user":{},"at":""})");
  c.seq = 7;
  // These bytes split into the six-bit groups 62, 63 and 60, hence "+/8" and one "=" of padding.
  // They tell the standard alphabet from the URL one, which has other signs for 62 and 63.
  c.key = json::Base64Bytes{{0xfb, 0xff}};
  auto user = *json::Uuid::parse("6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b60");
  c.by_user[user] = user;
  c.at = json::TimeText("2024-01-01T00:00:00Z");
  c.tags = {"a"};
  std::string text = json::write_text(c);
  EXPECT_EQ(text,
            R"({"text":"hi","seq":7,"key":"+/8=","by_user":{"6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b60":)"
            R"("6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b60"},"at":"2024-01-01T00:00:00Z","tags":["a"]})");
  auto back = json::read_text<Content>(text, Rules::stored);
  ASSERT_TRUE(back) << back.error().describe();
  EXPECT_EQ(back->key->bytes, c.key->bytes);
  EXPECT_EQ(back->by_user, c.by_user);
  EXPECT_EQ(back->at.text(), c.at.text());
  EXPECT_EQ(back->tags, c.tags);

  EXPECT_EQ(json::read_text<Content>(R"({"text":"x","key":"+/8"})", Rules::stored).error().kind,
            json::ErrorKind::invalid_value);
  EXPECT_EQ(json::read_text<Content>(R"({"text":"x","by_user":{"nope":"nope"}})", Rules::stored).error().kind,
            json::ErrorKind::invalid_value);
  const std::string id = R"("6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b60")";
  // A repeated map key is an error even when both entries are equal; the later one does not
  // quietly replace the first.
  EXPECT_EQ(json::read_text<Content>(R"({"text":"x","by_user":{)" + id + ":" + id + "," + id + ":" + id + "}}",
                                     Rules::stored)
                .error()
                .kind,
            json::ErrorKind::duplicate_field);
}

TEST(Writer, RoundTripThroughBothReaders) {
  // The numbers are the limits of signed 64-bit, signed 32-bit, unsigned 32-bit and unsigned 8-bit
  // integers, so passing through a narrower type or a double would change at least one of them.
  const std::string text =
      R"({"id":"6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b60","kind":"other","title":"T\u00e9\n","last_seq":9223372036854775807,)"
      R"("member_count":-2147483648,"unread_count":4294967295,"level":255,"sound":"s","members":[)"
      R"({"id":"6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b61","username":"u","display_name":"U","status":"disabled",)"
      R"("phone":null,"photo":{"id":"6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b62","updated_at":"t"},"deleted":true}],)"
      R"("last_message_at":"x"})";
  auto r = json::read_text<Summary>(text, Rules::service);
  ASSERT_TRUE(r) << r.error().describe();
  std::string written = json::write_text(*r);
  auto again = json::read_text<Summary>(written, Rules::service);
  ASSERT_TRUE(again) << again.error().describe();
  EXPECT_EQ(*again, *r);
  EXPECT_EQ(json::write_text(*again), written);
  // The generic tree must yield the same record as the direct reader. Writing it back to the same
  // text also shows that it keeps the order of its members.
  auto parsed = json::parse(written);
  ASSERT_TRUE(parsed);
  auto from_value = json::read_value<Summary>(*parsed);
  ASSERT_TRUE(from_value);
  EXPECT_EQ(*from_value, *r);
  json::Writer w;
  w.value(*parsed);
  EXPECT_EQ(w.text(), written);
}

TEST(Writer, ValuesAndNumbers) {
  // 18446744073709551615 fits neither a signed 64-bit integer nor, exactly, a double, so the tree
  // has to keep it as unsigned.
  auto v = json::parse(R"({"a":[1,-2,18446744073709551615,1.5,3.0,1e300,null,true,{}],"b":""})");
  ASSERT_TRUE(v);
  json::Writer w;
  w.value(*v);
  EXPECT_EQ(w.text(), R"({"a":[1,-2,18446744073709551615,1.5,3.0,1e+300,null,true,{}],"b":""})");
  // A float written whole stays a float when read back.
  auto back = json::parse(w.text());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->as_object().at("a").as_array()[4].is_double());
}

// Numbers are written straight into the buffer's room: the longest forms, the edges
// of each width and the whole doubles that get ".0", each after a comma.
TEST(Writer, NumbersAtTheirEdges) {
  struct Case {
    std::function<void(json::Writer&)> write;
    std::string out;
  };
  auto i = [](std::int64_t v) { return [v](json::Writer& w) { w.integer(v); }; };
  auto u = [](std::uint64_t v) { return [v](json::Writer& w) { w.unsigned_integer(v); }; };
  auto d = [](double v) { return [v](json::Writer& w) { w.number(v); }; };
  // Doubles are expected in the shorter of the plain and the exponent form: 1.2345678901234568e20
  // takes 21 digits plain against 22 signs with an exponent, while 1e16 is shorter as 1e+16. Only
  // a form with neither point nor exponent gets ".0". Infinity and NaN have no JSON form and
  // become null.
  const std::vector<Case> cases = {
      {i(0), "0"},
      {i(-1), "-1"},
      {i(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {i(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {u(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {d(0.0), "0.0"},
      {d(-0.0), "-0.0"},
      {d(5e-324), "5e-324"},
      {d(-2.2250738585072014e-308), "-2.2250738585072014e-308"},
      {d(-1.7976931348623157e308), "-1.7976931348623157e+308"},
      {d(1.2345678901234568e20), "123456789012345683968.0"},
      {d(9007199254740992.0), "9007199254740992.0"},
      {d(1e16), "1e+16"},
      {d(0.1), "0.1"},
      {d(std::numeric_limits<double>::infinity()), "null"},
      {d(std::numeric_limits<double>::quiet_NaN()), "null"},
  };
  for (const auto& c : cases) {
    json::Writer w;
    w.begin_array();
    w.boolean(true);
    c.write(w);
    w.end_array();
    EXPECT_EQ(w.text(), "[true," + c.out + "]");
  }
}

// A writer goes on after its text was read, and a reused buffer starts empty.
TEST(Writer, WritesOnAfterItsTextWasRead) {
  json::Writer w(std::string(300, 'x'));
  w.begin_array();
  w.string("a");
  // Reading in mid-array gives the text so far; the bracket stays open and the next value still
  // gets its comma.
  EXPECT_EQ(w.text(), R"(["a")");
  // Each round adds 13 signs, 1300 in all, so the text outgrows the 300 it was given after it was
  // read once.
  for (int k = 0; k < 100; ++k) w.plain_string("0123456789");
  w.end_array();
  std::string want = R"(["a")";
  for (int k = 0; k < 100; ++k) want += R"(,"0123456789")";
  EXPECT_EQ(w.text(), want + "]");
  EXPECT_EQ(w.take(), want + "]");
}

}  // namespace
