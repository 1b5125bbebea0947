// The encrypted inbox's records decoded strictly (a bad item spoils the whole reply),
// the item key and its filters, and a chat's member ids over every page.

#include <gtest/gtest.h>

#include "api/address.h"
#include "e2e_engine/groups/inbox_records.h"
#include "fake_service/fake_service.h"
#include "runtime/runtime.h"
#include "tls/test_ca.h"

namespace murmelo::core::test {
namespace {

namespace fake = vy::testing::fake;

const std::string kChat = "0b5f0a9c-3a7e-4c1e-9a55-7d2f4a1c9e01";
const std::string kUser = "1b5f0a9c-3a7e-4c1e-9a55-7d2f4a1c9e02";

// Builds one inbox item as JSON text. `extra` goes in raw after the last field, so it must start
// with its own comma, and it can repeat a key that is already there. The default data is base64
// for the bytes 0, 1, 2.
std::string item(const std::string& extra, const std::string& data = "AAEC", const std::string& kind = "commit") {
  return R"({"conversation_id":")" + kChat + R"(","seq":7,"kind":")" + kind + R"(","epoch":3,"sender_id":")" + kUser +
         R"(","data":")" + data + R"(","created_at":"2026-12-27T05:00:00Z")" + extra + "}";
}
// `rest` carries the keys after the items, so a case can leave out `welcomes` or `more`, or put
// them in another order.
std::string inbox(const std::string& items, const std::string& rest = R"("welcomes":[],"more":false)") {
  return R"({"items":[)" + items + "]," + rest + "}";
}

TEST(InboxRecords, OptionalFieldsAbsentOrNullAreNone) {
  // The first round leaves the optional keys out, the second sends them as null. Both must decode
  // to the same empty optionals.
  for (const std::string& extra : {std::string(), std::string(R"(,"sender_device_id":null,"client_msg_id":null,)"
                                                             R"("message_id":null,"message_seq":null)")}) {
    auto box = decode_inbox(inbox(item(extra)));
    ASSERT_TRUE(box) << extra;
    ASSERT_EQ(box->items.size(), 1u);
    const Item& i = box->items[0];
    EXPECT_EQ(i.kind, ItemKind::commit);
    EXPECT_EQ(i.seq, 7);
    EXPECT_EQ(i.epoch, 3);
    EXPECT_EQ(i.data.bytes, (std::vector<std::uint8_t>{0, 1, 2}));
    EXPECT_FALSE(i.sender_device_id || i.client_msg_id || i.message_id || i.message_seq);
    EXPECT_EQ(item_key(i), kChat + ":7");
  }
  // A key the decoder does not know is passed over here, unlike a bad value in a known one. `more`
  // also comes before `welcomes`, so key order must not matter.
  auto full = decode_inbox(inbox(item(R"(,"sender_device_id":")" + kUser + R"(","message_seq":9,"unknown":1)"),
                                 R"("more":true,"welcomes":[{"id":")" + kUser + R"(","conversation_id":")" + kChat +
                                     R"(","seq":2,"epoch":1,"data":"AA=="}])"));
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->more);
  EXPECT_EQ(full->items[0].message_seq, 9);
  ASSERT_EQ(full->welcomes.size(), 1u);
  EXPECT_EQ(full->welcomes[0].data.bytes, (std::vector<std::uint8_t>{0}));
  // A Welcome is named by its own id: one that shares its chat and seq with an item
  // never makes that item look processed.
  Welcome w = full->welcomes[0];
  w.seq = full->items[0].seq;
  EXPECT_EQ(welcome_key(w), "w:" + kUser);
  EXPECT_NE(welcome_key(w), item_key(full->items[0]));
}

TEST(InboxRecords, AnyBadFieldMakesTheWholeReplyUndecodable) {
  // Each body differs from a decodable one in one respect, so a failure points at that rule. In
  // "AAF=" the F is 5, binary 000101: with one pad character its low two bits carry no data, yet
  // they are 01. The number 9223372036854775808 is 2^63, one more than a signed 64-bit integer
  // holds. The last case puts a valid item first, which must not come back as a partial result.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"unpadded data", inbox(item("", "AAE"))},
      {"non-zero spare bits", inbox(item("", "AAF="))},
      {"kind in capitals", inbox(item("", "AAEC", "Commit"))},
      {"unknown kind", inbox(item("", "AAEC", "proposal"))},
      {"duplicate key", inbox(item(R"(,"seq":8)"))},
      {"fractional seq", inbox(item(R"(,"message_seq":1.5)"))},
      {"exponent", inbox(item(R"(,"message_seq":1e3)"))},
      {"too large", inbox(item(R"(,"message_seq":9223372036854775808)"))},
      {"bad uuid", inbox(item(R"(,"message_id":"not-a-uuid")"))},
      {"no more", inbox(item(""), R"("welcomes":[])")},
      {"no welcomes", inbox(item(""), R"("more":false)")},
      {"good then bad", inbox(item("") + "," + item("", "A"))},
  };
  for (const auto& [name, body] : cases) {
    auto box = decode_inbox(body);
    ASSERT_FALSE(box) << name;
    EXPECT_EQ(client_error_code(box.error()), "client.protocol") << name;
  }
}

TEST(InboxRecords, ItemFilterAndIdWalkers) {
  Item i;
  i.conversation_id = *Uuid::parse(kChat);
  i.seq = 12;
  const std::string key = kChat + ":12";
  // The first set wins over the second: a key in both passes, and a key in the second alone does
  // not. A first set that lacks the key does not turn the item down by itself.
  EXPECT_FALSE(check_inbox_item_key({}, {key}, i));
  EXPECT_TRUE(check_inbox_item_key({key}, {key}, i));
  EXPECT_TRUE(check_inbox_item_key({}, {}, i));
  EXPECT_TRUE(check_inbox_item_key({"other"}, {"else"}, i));

  const std::vector<std::string> list{"a", "b", "c", "d"};
  const std::set<std::string> known{"b", "d"};
  // The walker keeps its place between calls, and once past the end it goes on returning nullopt.
  next_id_not_in_set ids(list, known);
  EXPECT_EQ(ids(), "a");
  EXPECT_EQ(ids(), "c");
  EXPECT_EQ(ids(), std::nullopt);
  EXPECT_EQ(ids(), std::nullopt);

  // Known ids are skipped within each list and the empty list under "y" yields nothing. "e" comes
  // out twice, under "x" and "z", because ids are not deduplicated across keys.
  const next_key_not_in_set::Map map{{"x", {"b", "e"}}, {"y", {}}, {"z", {"d", "f", "e"}}};
  next_key_not_in_set keys(map, known);
  std::vector<std::string> got;
  while (auto k = keys()) got.push_back(*k);
  EXPECT_EQ(got, (std::vector<std::string>{"e", "f", "e"}));
}

TEST(InboxRecords, MemberIdsOfALargeChatComeFromEveryPage) {
  // Declared before the runtime so that it is destroyed after it.
  fake::FakeService service;
  vy::testing::ScopedCertFile trust{service.ca_bundle()};
  Runtime runtime{RuntimeOptions{.workers = 1, .blocking_threads = 1}};
  auto add = [&](const std::string& name) {
    return service->add_account({.username = name, .display_name = name, .email = name + "@example.com",
                                 .password = "secret-password-1", .must_change_password = false,
                                 .totp_secret = std::nullopt, .role = "member"});
  };
  const std::string owner = add("owner");
  std::vector<std::string> members;
  for (int n = 0; n < 5; ++n) members.push_back(add("member" + std::to_string(n)));
  // The owner is not in `member_ids` but is still expected among the chat's members, so this chat
  // has two and the large one six.
  const std::string small = service->add_conversation(
      {.kind = "group", .title = "small", .created_by = owner, .member_ids = {members[0]}, .channel = {}});
  const std::string large = service->add_conversation(
      {.kind = "group", .title = "large", .created_by = owner, .member_ids = members, .channel = {}});
  // Six members in pages of two: three pages.
  service->with_world([&](fake::World& w) {
    w.large_chat_members = 3;
    w.member_page = 2;
  });
  const std::string token = service->open_session(owner);
  const ApiContext api = make_api_context(runtime.executor(), *parse_server_address(service.api_url()),
                                          ApiClientSettings{"Vy-Desktop/0.5.0"});
  // A failed fetch is reported here and becomes an empty list, so the comparisons below fail too
  // instead of reading a missing value.
  auto names = [&](const std::string& chat) {
    auto ids = runtime.block_on(chat_member_ids(api, token, *Uuid::parse(chat)));
    EXPECT_TRUE(ids);
    std::vector<std::string> out;
    for (const auto& id : ids.value_or(std::vector<Uuid>{})) out.push_back(id.to_string());
    return out;
  };
  std::vector<std::string> everyone = members;
  everyone.insert(everyone.begin(), owner);
  // Both sides are sorted because page order is not part of the check. Comparing vectors rather
  // than sets still catches an id that two pages both return.
  std::ranges::sort(everyone);
  auto in_small = names(small);
  std::ranges::sort(in_small);
  EXPECT_EQ(in_small, (std::vector<std::string>{std::min(owner, members[0]), std::max(owner, members[0])}));
  auto in_large = names(large);
  std::ranges::sort(in_large);
  EXPECT_EQ(in_large, everyone);
  // Added after the successful reads so they are not affected. The call must then return an error,
  // not a shortened list that could pass for the full membership.
  service->faults().add({.method = "GET", .path = "v1/conversations/*/members", .status = 500, .code = "server.error"});
  EXPECT_FALSE(runtime.block_on(chat_member_ids(api, token, *Uuid::parse(large))));
  runtime.shutdown();
}

}  // namespace
}  // namespace murmelo::core::test
