// A group call's media keys on every member device of the chat's real MLS group
// (each device its own e2e.db, the group started and joined through the fake
// service): the same list everywhere for the same call and epoch, a new list when a
// commit moves the epoch, and none for a device taken out of the group.

#include "../../e2e_engine/groups/group_fixture.h"
#include "calls_port.h"
#include "chat/calls/calls.h"
#include "json/base64.h"

namespace murmelo::core::test {
namespace {

class CallKeyAgreementTest : public E2eGroupsTest {
 protected:
  std::unique_ptr<Computer> computer(const std::string& user, const std::string& name, std::uint8_t key) {
    auto c = E2eGroupsTest::computer(user, name, key);
    c->chat->e2e = std::make_shared<CallsPort>();
    return c;
  }
  // What the call window of the device would get from call_keys.
  std::string keys_of(Computer& c, const Uuid& call) {
    auto keys = run(call_keys_for_joined(c.chat->chat_parts(), c.chat->calls, call));
    EXPECT_TRUE(keys) << code_of(keys.error());
    return keys ? *keys : std::string{};
  }
  Result<Accepted> post(Computer& c, const groups::JournaledCommit& j, const Uuid& chat) {
    return run([&]() -> Task<Result<Accepted>> {
      auto slot = co_await open_engine(*c.client);
      auto guard = co_await lock_engine(*slot);
      co_return co_await post_commit(c.client->session.api, c.token, *guard.engine(), j, chat);
    }());
  }
  // The identities of a key list, in its order (keys are compared, never printed).
  static std::vector<std::string> identities(const CallKeys& k) {
    std::vector<std::string> out;
    for (const auto& e : k.keys) out.push_back(e.identity);
    return out;
  }
};

INSTANTIATE_TEST_SUITE_P(Suites, CallKeyAgreementTest, ::testing::Values(1, 16),
                         [](const auto& p) { return p.param == 1 ? "classic" : "hybrid"; });

std::string identity_of(const Computer& c) { return c.user.to_string() + ":" + c.device.to_string(); }

TEST_P(CallKeyAgreementTest, EveryMemberDeviceDerivesTheSameKeysAndEachCommitGivesNewOnes) {
  const std::string ann_id = add("ann"), bob_id = add("bob"), cat_id = add("cat");
  auto ann = computer(ann_id, "ann", 1);
  auto bob = computer(bob_id, "bob", 2);
  auto cat = computer(cat_id, "cat", 3);
  const Uuid chat = conversation("group", ann_id, {bob_id, cat_id});
  ASSERT_TRUE(start(*ann, chat));
  const GroupBytes g = group_of(*ann, chat);
  join(*bob, chat);
  join(*cat, chat);

  // Ann starts a group call, bob and cat join it: every join answer holds one list.
  auto started = run(call_start_group(ann->chat->chat_parts(), ann->chat->calls, chat, true));
  ASSERT_TRUE(started) << code_of(started.error());
  const Uuid call = started->call.id;
  auto bob_joined = run(call_join(bob->chat->chat_parts(), bob->chat->calls, call));
  ASSERT_TRUE(bob_joined) << code_of(bob_joined.error());
  auto cat_joined = run(call_join(cat->chat->chat_parts(), cat->chat->calls, call));
  ASSERT_TRUE(cat_joined) << code_of(cat_joined.error());
  EXPECT_EQ(started->keys.epoch, 1u);
  EXPECT_EQ(started->keys.key_index, 1u);
  auto sorted = [](std::vector<std::string> v) { std::sort(v.begin(), v.end()); return v; };
  EXPECT_EQ(sorted(identities(started->keys)), sorted({identity_of(*ann), identity_of(*bob), identity_of(*cat)}));
  const std::string first = call_keys_json(started->keys);
  EXPECT_TRUE(call_keys_json(bob_joined->keys) == first) << "bob's list differs from ann's";
  EXPECT_TRUE(call_keys_json(cat_joined->keys) == first) << "cat's list differs from ann's";
  EXPECT_EQ(bob_joined->identity, identity_of(*bob));
  // Every device has a key of its own.
  for (std::size_t i = 0; i < started->keys.keys.size(); ++i)
    for (std::size_t j = i + 1; j < started->keys.keys.size(); ++j)
      EXPECT_FALSE(started->keys.keys[i].key.bytes == started->keys.keys[j].key.bytes) << i << " and " << j;
  EXPECT_TRUE(keys_of(*bob, call) == first) << "call_keys differs from the join's list";

  // Cat's device is taken out (epoch 2): ann and bob agree on a list without it, with
  // no key of the first list; cat's removed group gives no keys.
  const groups::DeviceRef cat_device{cat->user.to_string(), cat->device.to_string()};
  auto removal = on_store(*ann, [&](E2eStore& s) { return *groups::remove_group_devices(s, g, {cat_device}); });
  ASSERT_TRUE(post(*ann, removal, chat));
  EXPECT_EQ(read(*bob, g), (std::vector<std::string>{"commit"}));
  const std::string second = keys_of(*ann, call);
  EXPECT_NE(second.find(R"("epoch":2,"key_index":2,)"), std::string::npos);
  EXPECT_TRUE(keys_of(*bob, call) == second) << "after the removal bob's list differs from ann's";
  EXPECT_EQ(second.find(cat->device.to_string()), std::string::npos);
  for (const auto& k : started->keys.keys)
    EXPECT_EQ(second.find(json::base64_encode(k.key.bytes)), std::string::npos) << "a key of epoch 1 stayed";
  EXPECT_EQ(read(*cat, g).size(), 1u);
  auto removed = run(call_keys_for_joined(cat->chat->chat_parts(), cat->chat->calls, call));
  ASSERT_FALSE(removed);
  EXPECT_EQ(code_of(removed.error()), "e2e.local");

  // Cat's device is added again (epoch 3) and joins from the Welcome: all three agree.
  auto claimed = run(claim_key_packages(ann->client->session.api, ann->token, static_cast<std::uint16_t>(GetParam()),
                                        {cat->user}));
  ASSERT_TRUE(claimed && claimed->size() == 1u);
  auto added = on_store(*ann, [&](E2eStore& s) { return *groups::add_group_devices(s, g, {(*claimed)[0].key_package.bytes}); });
  ASSERT_TRUE(post(*ann, added, chat));
  EXPECT_TRUE(on_store(*cat, [&](E2eStore& s) { return e2e::mls_storage::delete_group(s.conn, g).has_value(); }));
  join(*cat, chat);
  EXPECT_EQ(read(*bob, g, 1), (std::vector<std::string>{"commit"}));
  const std::string third = keys_of(*ann, call);
  EXPECT_NE(third.find(R"("epoch":3,"key_index":3,)"), std::string::npos);
  EXPECT_NE(third.find(cat->device.to_string()), std::string::npos);
  EXPECT_TRUE(keys_of(*bob, call) == third) << "after the addition bob's list differs from ann's";
  EXPECT_TRUE(keys_of(*cat, call) == third) << "after the addition cat's list differs from ann's";
  EXPECT_FALSE(third == first || third == second);

  // Another call in the same chat and epoch gets unrelated keys.
  ASSERT_TRUE(run(leave_call(ann->chat->chat_parts(), ann->chat->calls, call)));
  auto other = run(call_media_keys(ann->chat->chat_parts(), ann->chat->calls, chat, *Uuid::parse("e0000000-0000-4000-8000-0000000000e2")));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->epoch, 3u);
  for (const auto& k : other->keys) EXPECT_EQ(third.find(json::base64_encode(k.key.bytes)), std::string::npos);
}

}  // namespace
}  // namespace murmelo::core::test
