// Call media keys from a real group stored in SQLCipher files: every member device
// derives the same list, the list follows the epoch and the call, and a member whose
// identity is not a device identity fails the whole derivation.
#include <gtest/gtest.h>

#include "call/call_keys.h"
#include "device.h"

namespace murmelo::e2e::call {
namespace {

using mls::Bytes;
using mls_storage::testing::decoded;
using mls_storage::testing::Device;
using mls_storage::testing::loaded;
using mls_storage::testing::stored;

constexpr std::string_view kAlice = "chat:0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f:11111111-1111-4111-8111-111111111111";
// Bob and Carol share a user id and differ in the device id: two devices of one account, which
// must still get separate keys.
constexpr std::string_view kBob = "chat:2c9e4d2f-8e3b-4f6c-8d7e-2b3c4d5e6f70:22222222-2222-4222-8222-222222222222";
constexpr std::string_view kCarol = "chat:2c9e4d2f-8e3b-4f6c-8d7e-2b3c4d5e6f70:33333333-3333-4333-8333-333333333333";
constexpr std::string_view kCall = "5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d";
constexpr std::string_view kOtherCall = "6a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d";

// Plain copies of one derivation, so results from different devices can be compared after their
// database steps end. Equality covers the epoch and the order of the list as well as the keys.
struct Derived {
  std::uint64_t epoch = 0;
  std::vector<std::pair<std::string, std::array<std::uint8_t, 32>>> keys;  // device id, key
  bool operator==(const Derived&) const = default;
};

class CallKeysTest : public ::testing::Test {
 protected:
  vy::testing::TempDir dir;
  mls::CipherSuite cs = *mls::CipherSuite::get(mls::CipherSuiteId::MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519);
  // Not constant: the refusal test points it at a group that does not exist and then back.
  Bytes gid{'c', 'h', 'a', 't'};

  // Runs both stages in one database step: the base key for the call, then the sender keys made
  // from it. A failure in either stage is returned as it is, with no keys.
  E2eResult<Derived> derive(Device& d, std::string_view call_id) {
    // Stays as the result if the step does not run the callback, so that case cannot pass for a
    // success.
    E2eResult<Derived> out = std::unexpected(E2eError::storage("not run"));
    d.step([&](sqlite::Database& db) {
      auto base = call_base_key(db, gid, call_id);
      if (!base) {
        out = std::unexpected(base.error());
        // Leaves the callback, not derive; the error travels out through the captured variable.
        return;
      }
      auto senders = call_sender_keys(db, gid, base->key);
      if (!senders) {
        out = std::unexpected(senders.error());
        return;
      }
      Derived r{base->epoch, {}};
      for (const auto& s : *senders) r.keys.emplace_back(s.device_id, s.key.bytes);
      out = r;
    });
    return out;
  }

  // The creator adds the others by Welcome; each joiner stores the group.
  void grow(Device& creator, std::vector<Device*> joiners) {
    // Each joiner publishes its key package from its own database, and the joiner's later Welcome
    // step uses that same database.
    std::vector<mls::KeyPackage> kps;
    for (auto* j : joiners)
      j->step([&](sqlite::Database& db) {
        kps.push_back(std::get<mls::KeyPackage>(decoded(j->publish_key_package(db)).message));
      });
    mls::CommitMessages c;
    creator.step([&](sqlite::Database& db) {
      auto g = loaded(db, gid);
      auto made = g.commit(kps, {});
      ASSERT_TRUE(made) << made.error().message();
      // Copied out of the step because the joiners read the Welcome after the creator's step has
      // ended.
      c = *made;
      // The commit takes effect when merged, and the group must then be stored, since derive reads
      // it back from the database. Members already in the group are not handed this commit and
      // stay at their old epoch.
      ASSERT_TRUE(g.merge_pending_commit());
      stored(db, g);
    });
    for (auto* j : joiners)
      j->step([&](sqlite::Database& db) {
        // One Welcome serves all the joiners of the commit.
        auto staged = mls_storage::stage_welcome(db, std::get<mls::Welcome>(decoded(*c.welcome).message));
        ASSERT_TRUE(staged) << staged.error().text();
        auto g = mls::Group::from_welcome(std::move(*staged));
        ASSERT_TRUE(g);
        stored(db, *g);
      });
  }
};

TEST_F(CallKeysTest, EveryMemberDeviceDerivesTheSameListThatFollowsTheEpochAndTheCall) {
  Device alice(dir, cs, std::string(kAlice)), bob(dir, cs, std::string(kBob)), carol(dir, cs, std::string(kCarol));
  alice.step([&](sqlite::Database& db) { stored(db, alice.create_group(db, gid)); });
  // Both devices join in a single commit, so the group goes from epoch 0 to 1, not to 2.
  grow(alice, {&bob, &carol});

  auto a = derive(alice, kCall), b = derive(bob, kCall), c = derive(carol, kCall);
  ASSERT_TRUE(a && b && c) << (a ? "" : a.error().message());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, *c);
  EXPECT_EQ(a->epoch, 1u);
  // One entry per device, the caller's own included, although two of the three belong to the same
  // user.
  ASSERT_EQ(a->keys.size(), 3u);
  EXPECT_EQ(a->keys[0].first, "11111111-1111-4111-8111-111111111111");  // leaf order
  EXPECT_EQ(a->keys[1].first, "22222222-2222-4222-8222-222222222222");
  EXPECT_EQ(a->keys[2].first, "33333333-3333-4333-8333-333333333333");
  EXPECT_NE(a->keys[0].second, a->keys[1].second);

  // Another call in the same epoch: every key differs.
  auto other = derive(alice, kOtherCall);
  ASSERT_TRUE(other);
  // Compares position by position, which works because membership, and so the order of the list,
  // has not changed.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(other->keys[i].second, a->keys[i].second);

  // A commit moves the epoch, and with it every key.
  Device dave(dir, cs, "chat:4d9e4d2f-8e3b-4f6c-8d7e-2b3c4d5e6f70:44444444-4444-4444-8444-444444444444");
  // Bob and Carol do not process this commit, so the new list is compared between Alice and Dave.
  grow(alice, {&dave});
  auto later = derive(alice, kCall);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->epoch, 2u);
  ASSERT_EQ(later->keys.size(), 4u);
  // The first three entries are the same devices as before, so a difference here comes from the
  // new epoch.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(later->keys[i].second, a->keys[i].second);
  EXPECT_EQ(*derive(dave, kCall), *later);
}

TEST_F(CallKeysTest, TheUserIdDoesNotEnterTheSenderKey) {
  CallKey32 base;
  // An arbitrary fixed base: with it held constant, the device id is the one input that varies.
  base.bytes.fill(7);
  EXPECT_EQ(sender_key_for(base, "11111111-1111-4111-8111-111111111111").bytes,
            sender_key_for(base, "11111111-1111-4111-8111-111111111111").bytes);
  EXPECT_NE(sender_key_for(base, "11111111-1111-4111-8111-111111111111").bytes,
            sender_key_for(base, "22222222-2222-4222-8222-222222222222").bytes);
}

TEST_F(CallKeysTest, RefusalsLeaveNoPartialList) {
  Device alice(dir, cs, std::string(kAlice)), mallory(dir, cs, "mallory");
  alice.step([&](sqlite::Database& db) { stored(db, alice.create_group(db, gid)); });

  struct Case {
    std::string call_id;
    std::string why;
  };
  // The group exists and is usable, so these failures come from the form of the call id. The last
  // one has 11 digits in its final part instead of 12.
  for (const Case& c : std::vector<Case>{{"5A6B7C8D-9E0F-4A1B-8C2D-3E4F5A6B7C8D", "upper case"},
                                         {"5a6b7c8d9e0f4a1b8c2d3e4f5a6b7c8d", "no hyphens"},
                                         {"5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8", "short"}}) {
    auto r = derive(alice, c.call_id);
    ASSERT_FALSE(r) << c.why;
    EXPECT_TRUE(r.error().is<E2eError::Malformed>()) << c.why;
  }

  // No group under the id.
  gid = Bytes{'n', 'o', 'n', 'e'};
  auto none = derive(alice, kCall);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().is<E2eError::UnknownGroup>());
  // Restored before grow, which loads the group by this id.
  gid = Bytes{'c', 'h', 'a', 't'};

  // A member whose credential is no device identity fails the whole list.
  grow(alice, {&mallory});
  auto bad = derive(alice, kCall);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<E2eError::BadCredential>());
}

}  // namespace
}  // namespace murmelo::e2e::call
