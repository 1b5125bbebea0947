// Identity texts and UUID bytes as the reference checks read them, and the
// error value's messages.
#include <gtest/gtest.h>

#include "e2e_error/e2e_error.h"
#include "payload/file_errors.h"
#include "trust/identity.h"

namespace murmelo::e2e::trust {
namespace {

// Each failing row breaks one part, and its text names the first check that fails: the row with
// \xff also lacks a valid device id, yet the encoding is reported.
TEST(ParseIdentity, SplitsOrNamesWhatIsWrong) {
  const std::string user = "aaaaaaaa-0000-4000-8000-000000000001";
  const std::string device = "dddddddd-0000-4000-8000-000000000001";
  auto ok = parse_identity("chat:" + user + ":" + device);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->user_id, user);
  EXPECT_EQ(ok->device_id, device);

  // The capital-letter row shows that ids are taken in lower case only. The last row removes the
  // dash at index 8 and appends one at the end, so it still has 36 characters and 32 digits; only
  // the dash's place gives it away.
  const struct {
    std::string identity;
    std::string text;
  } cases[] = {
      {"chat:" + user + ":\xff", "identity is not UTF-8"},
      {"user:" + user + ":" + device, "identity lacks the chat: prefix"},
      {"chat:" + user, "identity lacks a device id"},
      {"chat:AAAAAAAA-0000-4000-8000-000000000001:" + device, "user id is not a UUID"},
      {"chat:" + user + ":" + device + "0", "device id is not a UUID"},
      {"chat:" + user + ":" + device.substr(0, 8) + device.substr(9) + "-", "device id is not a UUID"},
  };
  for (const auto& c : cases) {
    auto r = parse_identity(c.identity);
    ASSERT_FALSE(r) << c.identity;
    EXPECT_EQ(r.error(), E2eError::bad_credential(c.text)) << c.identity;
  }
}

TEST(UuidTextToBytes, SkipsDashesAndCountsDigits) {
  auto b = uuid_text_to_bytes("00010203-0405-0607-0809-0a0b0c0d0e0f");
  ASSERT_TRUE(b);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ((*b)[i], i);
  // Unlike parse_identity, this function takes dashes anywhere, even doubled at the ends, and
  // capital digits too.
  EXPECT_TRUE(uuid_text_to_bytes("--000102030405060708090A0B0C0D0E0F--"));
  // No digits, 33 digits, 31 digits, and 32 characters of which the last is not hexadecimal.
  for (const char* bad : {"", "0001020304050607080900a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0", "000102030405060708090a0b0c0d0e0g"}) {
    EXPECT_EQ(uuid_text_to_bytes(bad).error(), E2eError::bad_credential("not a UUID")) << bad;
  }
}

TEST(E2eErrorMessage, PrefixesItsText) {
  EXPECT_EQ(E2eError::malformed("message", "WrongWireFormat").message(), "malformed message: WrongWireFormat");
  EXPECT_EQ(E2eError::bad_credential("user id is not a UUID").message(), "bad credential: user id is not a UUID");
  EXPECT_EQ(E2eError::refused_by_policy("x").message(), "refused by policy: x");
  // Equality covers the kind and its texts, so other tests can compare whole error values.
  EXPECT_EQ(payload::encrypted_file_tampered_error(),
            E2eError::malformed("encrypted file", "changed, reordered or cut short"));
  EXPECT_EQ(payload::encrypted_file_tampered_error().message(), "malformed encrypted file: changed, reordered or cut short");
}

}  // namespace
}  // namespace murmelo::e2e::trust
