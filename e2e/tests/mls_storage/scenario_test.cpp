// Three members and a late joiner on both suites, every step run on a device
// whose state was just read back from its SQLCipher file: create, add two by
// Welcome, exchange messages, remove one (who can read no more), join by
// external commit.
#include <gtest/gtest.h>

#include "device.h"

namespace murmelo::e2e::mls_storage {
namespace {

using mls::Bytes;
using mls::Group;
using mls::ProcessedMessage;
using testing::decoded;
using testing::Device;
using testing::loaded;
using testing::stored;

// Each helper loads the group, acts on it and, where that changed it, stores it again within one
// step. No Group object outlives a step, so state that was not written to the file is lost to the
// next one.
class Scenario : public ::testing::TestWithParam<mls::CipherSuiteId> {
 protected:
  vy::testing::TempDir dir;
  mls::CipherSuite cs = *mls::CipherSuite::get(GetParam());
  Bytes gid{'c', 'h', 'a', 't', '/', '1'};

  Bytes send(Device& d, std::string_view text) {
    Bytes out;
    d.step([&](sqlite::Database& db) {
      auto g = loaded(db, gid);
      auto m = g.protect(Bytes(text.begin(), text.end()));
      ASSERT_TRUE(m) << m.error().message();
      out = *m;
      // protect() moves the sending ratchet on. Without this store the next send would load the
      // old ratchet and use the same generation again.
      stored(db, g);
    });
    return out;
  }
  void expect_reads(Device& d, const Bytes& msg, std::string_view text, std::string_view from) {
    d.step([&](sqlite::Database& db) {
      auto g = loaded(db, gid);
      auto p = g.process(decoded(msg));
      ASSERT_TRUE(p) << d.name() << ": " << p.error().message();
      ASSERT_EQ(p->kind, ProcessedMessage::Kind::application);
      EXPECT_EQ(std::string(p->application_data.begin(), p->application_data.end()), text) << d.name();
      // The name comes from the credential the group attached to the sender, not from anything in
      // the message text.
      const auto& id = std::get<mls::BasicCredential>(p->sender_credential->content).identity;
      EXPECT_EQ(std::string(id.begin(), id.end()), from);
      // Reading uses up a message key, so the changed ratchet has to be written back as well.
      stored(db, g);
    });
  }
  // Processes and merges another member's commit; returns whether it removed us.
  bool follow(Device& d, const Bytes& commit) {
    bool removed = false;
    d.step([&](sqlite::Database& db) {
      auto g = loaded(db, gid);
      auto p = g.process(decoded(commit));
      ASSERT_TRUE(p) << d.name() << ": " << p.error().message();
      ASSERT_EQ(p->kind, ProcessedMessage::Kind::commit);
      // Read before the merge below, which moves the staged commit away.
      removed = p->staged->removes_us;
      ASSERT_TRUE(g.merge_staged_commit(std::move(*p->staged)));
      stored(db, g);
    });
    return removed;
  }
  // A commit of ours: journaled as pending in one step, merged in the next.
  mls::CommitMessages commit(Device& d, const std::vector<Bytes>& key_packages, std::vector<std::string> removes) {
    mls::CommitMessages out;
    d.step([&](sqlite::Database& db) {
      auto g = loaded(db, gid);
      std::vector<mls::KeyPackage> adds;
      for (const auto& b : key_packages) {
        auto kp = std::get<mls::KeyPackage>(decoded(b).message);
        // Key packages come from other devices, so each is checked against the suite and the
        // current time before it is added.
        ASSERT_TRUE(mls::validate_key_package(cs, kp, mls::unix_seconds(std::chrono::system_clock::now())));
        adds.push_back(std::move(kp));
      }
      // Commits remove members by leaf index, so names are matched against the member list first.
      // A name that matches nobody adds no leaf.
      std::vector<mls::LeafIndex> leaves;
      for (const auto& m : g.members()) {
        const auto& id = std::get<mls::BasicCredential>(m.node->credential.content).identity;
        for (const auto& r : removes) {
          if (std::string(id.begin(), id.end()) == r) leaves.push_back(m.leaf);
        }
      }
      auto c = g.commit(adds, leaves);
      ASSERT_TRUE(c) << c.error().message();
      out = *c;
      // Stores the group with the commit still pending; the epoch has not moved yet.
      stored(db, g);
    });
    d.step([&](sqlite::Database& db) {
      auto g = loaded(db, gid);
      // The group was loaded afresh, so the pending commit can only have come from the file.
      ASSERT_TRUE(g.has_pending_commit());
      ASSERT_TRUE(g.merge_pending_commit());
      stored(db, g);
    });
    return out;
  }
  void join(Device& d, const Bytes& welcome) {
    d.step([&](sqlite::Database& db) {
      // The key package published earlier must be the only one here. Its private keys are what
      // stage_welcome needs, and the check at the end expects it to be used up.
      ASSERT_EQ(*count_key_packages(db), 1);
      auto staged = stage_welcome(db, std::get<mls::Welcome>(decoded(welcome).message));
      ASSERT_TRUE(staged) << staged.error().text();
      auto g = Group::from_welcome(std::move(*staged));
      ASSERT_TRUE(g);
      stored(db, *g);
      EXPECT_EQ(*count_key_packages(db), 0);
    });
  }
  // Members in the same epoch derive the same value from the same label, so equal results show
  // that they share the epoch's secrets. Nothing is stored, as the group is only read.
  mls::SecretBytes exporter(Device& d) {
    mls::SecretBytes out;
    d.step([&](sqlite::Database& db) { out = loaded(db, gid).exporter("scenario", {}, 32); });
    return out;
  }
  std::uint64_t epoch(Device& d) {
    std::uint64_t e = 0;
    d.step([&](sqlite::Database& db) { e = loaded(db, gid).epoch(); });
    return e;
  }
};

// The epoch goes from 0 at creation to 1 when Bob and Carol are added, 2 when Carol is removed and
// 3 when Dave joins. Each commit has to be followed by the remaining members before they can read
// messages of the new epoch.
TEST_P(Scenario, ThreeMembersAndAnExternalJoinAcrossRestarts) {
  Device alice(dir, cs, "alice"), bob(dir, cs, "bob"), carol(dir, cs, "carol"), dave(dir, cs, "dave");
  Bytes kp_bob, kp_carol;
  bob.step([&](sqlite::Database& db) { kp_bob = bob.publish_key_package(db); });
  carol.step([&](sqlite::Database& db) { kp_carol = carol.publish_key_package(db); });
  alice.step([&](sqlite::Database& db) { stored(db, alice.create_group(db, gid)); });
  ASSERT_EQ(epoch(alice), 0u);

  // One commit adds both members, and the same Welcome serves both of them.
  auto added = commit(alice, {kp_bob, kp_carol}, {});
  ASSERT_TRUE(added.welcome);
  join(bob, *added.welcome);
  join(carol, *added.welcome);
  // An ASSERT that fails in a helper ends only that helper, so the test has to stop itself here.
  if (HasFailure()) return;
  for (Device* d : {&bob, &carol}) {
    EXPECT_EQ(epoch(*d), 1u);
    EXPECT_TRUE(exporter(*d) == exporter(alice));
  }

  const auto hello = send(alice, "hello");
  expect_reads(bob, hello, "hello", "alice");
  expect_reads(carol, hello, "hello", "alice");
  const auto reply = send(bob, "hi alice");
  const auto reply2 = send(bob, "and carol");
  expect_reads(alice, reply, "hi alice", "bob");
  // Carol reads Bob's second message before his first. The key for the skipped one must survive
  // the store and reload in between for the next line to pass.
  expect_reads(carol, reply2, "and carol", "bob");
  expect_reads(carol, reply, "hi alice", "bob");
  expect_reads(alice, reply2, "and carol", "bob");
  const auto from_carol = send(carol, "hey");
  expect_reads(alice, from_carol, "hey", "carol");
  expect_reads(bob, from_carol, "hey", "carol");
  if (HasFailure()) return;

  // Alice removes Carol; Carol learns it and cannot read what follows.
  auto removal = commit(alice, {}, {"carol"});
  // Alice merged her own commit inside commit(), so only the other two process it.
  EXPECT_FALSE(follow(bob, removal.commit));
  EXPECT_TRUE(follow(carol, removal.commit));
  carol.step([&](sqlite::Database& db) { EXPECT_TRUE(loaded(db, gid).removed()); });
  const auto secret = send(alice, "carol is gone");
  expect_reads(bob, secret, "carol is gone", "alice");
  carol.step([&](sqlite::Database& db) {
    auto g = loaded(db, gid);
    auto r = g.process(decoded(secret));
    ASSERT_FALSE(r);
    // The message belongs to epoch 2, for which Carol has no secrets, and it is expected to be
    // refused because of its epoch.
    EXPECT_EQ(r.error().code, mls::MlsErrc::WrongEpoch);
  });
  if (HasFailure()) return;

  // Dave joins by external commit from the GroupInfo Bob exports.
  Bytes group_info;
  bob.step([&](sqlite::Database& db) { group_info = *loaded(db, gid).export_group_info(); });
  Bytes external;
  dave.step([&](sqlite::Database& db) {
    auto gi = std::get<mls::GroupInfo>(decoded(group_info).message);
    // Dave needs neither a key package nor a Welcome, just the exported GroupInfo and his own
    // signing key.
    auto j = Group::join_by_external_commit(cs, gi, dave.leaf(), dave.signer(db).private_key.clone());
    ASSERT_TRUE(j) << j.error().message();
    external = j->messages.commit;
    // There is no separate merge step as in commit(): the group stored here is already in the
    // epoch that the commit starts.
    stored(db, j->group);
  });
  // Both must follow Dave's commit before the epoch and exporter checks below can hold.
  EXPECT_FALSE(follow(alice, external));
  EXPECT_FALSE(follow(bob, external));
  EXPECT_EQ(epoch(dave), 3u);
  for (Device* d : {&alice, &bob}) {
    EXPECT_EQ(epoch(*d), 3u);
    EXPECT_TRUE(exporter(*d) == exporter(dave));
  }
  const auto from_dave = send(dave, "hello all");
  expect_reads(alice, from_dave, "hello all", "dave");
  expect_reads(bob, from_dave, "hello all", "dave");
  const auto to_dave = send(alice, "welcome dave");
  expect_reads(dave, to_dave, "welcome dave", "alice");
  // Carol is shut out of the later epoch too, not only of the one that followed her removal.
  carol.step([&](sqlite::Database& db) { EXPECT_FALSE(loaded(db, gid).process(decoded(to_dave))); });
}

// The whole scenario runs once per suite, with GetParam() choosing the one the fixture uses.
INSTANTIATE_TEST_SUITE_P(Suites, Scenario,
                         ::testing::Values(mls::CipherSuiteId::MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519,
                                           mls::CipherSuiteId::MLS_128_MLKEM768X25519_AES128GCM_SHA256_Ed25519));

}  // namespace
}  // namespace murmelo::e2e::mls_storage
