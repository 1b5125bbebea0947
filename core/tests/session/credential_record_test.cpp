// The stored credential text: every form the reader meets, and writing then reading.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>

#include "json/base64.h"
#include "session/credential_record.h"
#include "session/session_state.h"

namespace murmelo::core {
namespace {

// Fills all 32 bytes with n, so keys made from different n differ in every byte and key(n) equals
// another key(n) made elsewhere in a test.
KeyBytes key(std::uint8_t n) {
  std::array<std::uint8_t, 32> b{};
  b.fill(n);
  return KeyBytes(b);
}
// The text for a 32-byte key is 44 characters long and ends in one "=".
std::string b64(std::uint8_t n) { return json::base64_encode(key(n).bytes()); }
// Sizes 31, 32 and 33 each encode to 44 characters and differ only in padding, so the length of
// the text alone can't show a wrong key size.
std::string b64_of_size(std::size_t size) { return json::base64_encode(std::vector<std::uint8_t>(size, 7)); }
// Only the last byte carries n, so ids are distinct for n from 0 to 255 and repeat beyond that.
Uuid uid(int n) {
  std::array<std::uint8_t, 16> b{};
  b[15] = static_cast<std::uint8_t>(n);
  return Uuid(b);
}
std::string us(int n) { return uid(n).to_string(); }

// One text and the record expected from it. An empty `k` or `u` means the reader must leave that
// field unset, and each pair in `p` is a user number followed by the fill byte of that user's key.
struct RecordCase {
  const char* name;
  std::string text;
  std::string token;
  std::optional<std::uint8_t> k;
  std::optional<int> u;
  std::vector<std::pair<int, std::uint8_t>> p;
};

class CredentialRecordRead : public ::testing::TestWithParam<RecordCase> {};

TEST_P(CredentialRecordRead, Reads) {
  const auto& c = GetParam();
  V2 r = parse_credential_record(SecretText(c.text));
  EXPECT_EQ(r.t.view(), c.token);
  EXPECT_EQ(r.k, c.k ? std::optional(key(*c.k)) : std::nullopt);
  EXPECT_EQ(r.u, c.u ? std::optional(uid(*c.u)) : std::nullopt);
  std::vector<Kept> want;
  // Kept can't be copied, which rules out building the expected list from an initializer list;
  // each entry is made in place and moved in.
  for (auto [u, k] : c.p) want.push_back(Kept{uid(u), key(k)});
  EXPECT_EQ(r.p, want);
}

// The token goes into the JSON text unescaped, so pass only characters that need no escaping. User
// 1 and key 1 are fixed, which is why the signed-out case expects {1, 1} in the kept list.
std::string full(const std::string& t) {
  return "{\"t\":\"" + t + "\",\"k\":\"" + b64(1) + "\",\"u\":\"" + us(1) + "\"}";
}

// Text that doesn't start with "{" is a token as a whole, even a JSON array. In a record, a key
// that doesn't decode to 32 bytes is dropped alone: 43 of the 44 characters leave `k` unset but
// keep `u`, and kept entries of 31 or 33 bytes vanish between users 2 and 5. A missing or mistyped
// member empties the entire record instead. With an empty token, `k` and `u` move into the kept
// list, unless that user is already there: key 9 is then discarded and key 1 stays.
INSTANTIATE_TEST_SUITE_P(
    Forms, CredentialRecordRead,
    ::testing::Values(
        RecordCase{"Empty", "", "", {}, {}, {}},
        RecordCase{"BareToken", "abc.def", "abc.def", {}, {}, {}},
        RecordCase{"Record", full("tok"), "tok", 1, 1, {}},
        RecordCase{"WhiteSpaceAfter", full("tok") + " \n", "tok", 1, 1, {}},
        RecordCase{"KeptList",
                   "{\"t\":\"tok\",\"k\":null,\"u\":null,\"p\":[{\"u\":\"" + us(2) + "\",\"k\":\"" + b64(2) +
                       "\"},[\"" + us(3) + "\",\"" + b64(3) + "\"]]}",
                   "tok", {}, {}, {{2, 2}, {3, 3}}},
        RecordCase{"OtherMembersSkipped", "{\"x\":{\"t\":1},\"t\":\"tok\",\"y\":[[[]]]}", "tok", {}, {}, {}},
        RecordCase{"MissingKAndUAreAbsent", "{\"t\":\"tok\"}", "tok", {}, {}, {}},
        RecordCase{"KeyWithoutPaddingIsNoKey",
                   "{\"t\":\"tok\",\"k\":\"" + b64(1).substr(0, 43) + "\",\"u\":\"" + us(1) + "\"}", "tok", {}, 1,
                   {}},
        RecordCase{"KeptWithWrongKeySizeDropped",
                   "{\"t\":\"tok\",\"p\":[{\"u\":\"" + us(2) + "\",\"k\":\"" + b64(2) + "\"},{\"u\":\"" + us(3) +
                       "\",\"k\":\"" + b64_of_size(31) + "\"},{\"u\":\"" + us(4) + "\",\"k\":\"" +
                       b64_of_size(33) + "\"},{\"u\":\"" + us(5) + "\",\"k\":\"" + b64(5) + "\"}]}",
                   "tok", {}, {}, {{2, 2}, {5, 5}}},
        RecordCase{"SignedOutFormMovesKeyIntoKept", full(""), "", {}, {}, {{1, 1}}},
        RecordCase{"SignedOutFormWithEntryAlreadyKept",
                   "{\"t\":\"\",\"k\":\"" + b64(9) + "\",\"u\":\"" + us(1) + "\",\"p\":[{\"u\":\"" + us(1) +
                       "\",\"k\":\"" + b64(1) + "\"}]}",
                   "", {}, {}, {{1, 1}}},
        // Texts that begin with "{" but are not a record hold kept keys: never a token.
        RecordCase{"SecondObjectAfter", full("tok") + "{}", "", {}, {}, {}},
        RecordCase{"StrayLetterAfter", full("tok") + "x", "", {}, {}, {}},
        RecordCase{"TokenMissing", "{\"k\":null}", "", {}, {}, {}},
        RecordCase{"TokenNull", "{\"t\":null}", "", {}, {}, {}},
        RecordCase{"TokenTwice", "{\"t\":\"a\",\"t\":\"b\"}", "", {}, {}, {}},
        RecordCase{"UserNotUuid", "{\"t\":\"a\",\"u\":\"ann\"}", "", {}, {}, {}},
        RecordCase{"KeyWrongType", "{\"t\":\"a\",\"k\":5}", "", {}, {}, {}},
        RecordCase{"KeptNull", "{\"t\":\"a\",\"p\":null}", "", {}, {}, {}},
        RecordCase{"KeptElementLacksKey", "{\"t\":\"a\",\"p\":[{\"u\":\"" + us(2) + "\"}]}", "", {}, {}, {}},
        RecordCase{"KeptElementTooLong",
                   "{\"t\":\"a\",\"p\":[[\"" + us(2) + "\",\"" + b64(2) + "\",1]]}", "", {}, {}, {}},
        RecordCase{"NotJson", "{t:1", "", {}, {}, {}},
        RecordCase{"ArrayIsABareToken", "[\"tok\",null,null]", "[\"tok\",null,null]", {}, {}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// An unset key and user are written as null, while an empty kept list leaves out `p` altogether.
TEST(CredentialRecordWrite, ThreeMembersWithoutKeptList) {
  V2 r;
  r.t = SecretText(std::string("tok"));
  EXPECT_EQ(encode_credential_record(r).view(), R"({"t":"tok","k":null,"u":null})");
}

// The text is compared exactly, so the member order t, k, u, p is part of the format. The quote
// inside the token must come out escaped, and kept entries are written as objects although the
// reader accepts pairs in arrays as well.
TEST(CredentialRecordWrite, MembersInOrder) {
  V2 r;
  r.t = SecretText(std::string("to\"k"));
  r.k = key(1);
  r.u = uid(1);
  r.p.push_back(Kept{uid(2), key(2)});
  EXPECT_EQ(encode_credential_record(r).view(), "{\"t\":\"to\\\"k\",\"k\":\"" + b64(1) + "\",\"u\":\"" + us(1) +
                                                    "\",\"p\":[{\"u\":\"" + us(2) + "\",\"k\":\"" + b64(2) + "\"}]}");
}

// The token has to be non-empty here: with an empty one the reader moves `k` and `u` into the kept
// list, and the result would differ from what was written. Counts 0 and 20 carry a current key and
// user, count 1 does not. User 99 lies outside the kept users 0 to 19, so the two never overlap.
TEST(CredentialRecordWrite, RoundTripsAnyRecordWithAToken) {
  for (std::size_t kept : {0u, 1u, 20u}) {
    V2 r;
    r.t = SecretText(std::string("token-") + std::to_string(kept));
    if (kept % 2 == 0) {
      r.k = key(0xaa);
      r.u = uid(99);
    }
    for (std::size_t i = 0; i < kept; ++i) r.p.push_back(Kept{uid(static_cast<int>(i)), key(static_cast<std::uint8_t>(i))});
    SecretText text = encode_credential_record(r);
    V2 back = parse_credential_record(std::move(text));
    EXPECT_TRUE(back.same_as(r)) << kept;  // twenty kept entries read back: no bound here
  }
}

// A key is never copied by accident: only clone() makes a second one, and a moved
// key leaves zeros behind, as does one that goes.
static_assert(!std::is_copy_constructible_v<KeyBytes> && !std::is_copy_assignable_v<KeyBytes>);
static_assert(std::is_nothrow_move_constructible_v<KeyBytes> && std::is_nothrow_move_assignable_v<KeyBytes>);
// Types that hold a key can't be copied either, so a second key can't arise from copying the
// struct around it.
static_assert(!std::is_copy_constructible_v<Kept> && !std::is_copy_constructible_v<SessionAccount>);

bool all_zero(const std::array<std::uint8_t, 32>& b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}

TEST(KeyBytes, MovesLeaveZerosAndOnlyCloneCopies) {
  KeyBytes a = key(5);
  KeyBytes b = a.clone();
  EXPECT_EQ(a, b);
  EXPECT_EQ(b.bytes(), key(5).bytes());

  // Construction and assignment by move are checked separately, since each must wipe its source by
  // itself.
  KeyBytes c = std::move(a);
  EXPECT_EQ(c, b);
  EXPECT_TRUE(all_zero(a.bytes()));  // NOLINT(bugprone-use-after-move): the point of the check

  KeyBytes d = key(9);
  d = std::move(c);
  EXPECT_EQ(d, b);
  EXPECT_TRUE(all_zero(c.bytes()));  // NOLINT(bugprone-use-after-move)

  const SessionAccount account{uid(1), key(3)};
  const SessionAccount copy = account.clone();
  EXPECT_EQ(copy, account);
  const Kept kept{uid(2), key(4)};
  EXPECT_EQ(kept.clone(), kept);
  // A vector of Kept can't be copied as a whole, so clone_kept has to clone entry by entry.
  std::vector<Kept> list;
  list.push_back(kept.clone());
  EXPECT_EQ(clone_kept(list), list);
}

// The key is built inside a buffer that the test owns, so its bytes can still be inspected after
// the destructor has run.
TEST(KeyBytes, IsZeroedWhenItGoes) {
  alignas(KeyBytes) unsigned char storage[sizeof(KeyBytes)];
  // Starting from 0x5a in each key byte means the zeros found later must come from the destructor.
  auto* k = new (storage) KeyBytes(key(0x5a).bytes());
  ASSERT_EQ(k->bytes()[0], 0x5a);
  // An object made with placement new is ended by calling its destructor directly; the buffer
  // itself stays.
  k->~KeyBytes();
  EXPECT_TRUE(std::all_of(std::begin(storage), std::end(storage), [](unsigned char x) { return x == 0; }));
}

TEST(AccountKeyBlock, CopyIsAnIndependentKey) {
  AccountKeyBlock block;
  EXPECT_FALSE(block.copy());
  block.account = SessionAccount{uid(1), key(6)};
  auto copy = block.copy();
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, *block.account);
  // Wiping the copy would also clear the block's key if the two shared storage.
  copy->key.wipe();
  EXPECT_EQ(block.account->key, key(6));
}

}  // namespace
}  // namespace murmelo::core
