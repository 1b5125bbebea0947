// The storage provider on real SQLCipher files: migrations, what load_group
// tells apart, key packages consumed inside the caller's transaction, the
// pending commit and the message ratchets across restarts.
#include <gtest/gtest.h>

#include <set>

#include "device.h"

namespace murmelo::e2e::mls_storage {
namespace {

using mls::Bytes;
using mls::Group;
using testing::decoded;
using testing::Device;
using testing::loaded;
using testing::stored;

const mls::CipherSuite kSuite = *mls::CipherSuite::get(mls::CipherSuiteId::MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519);
const Bytes kGroup{7, 7, 7};

// Reads the first column of the first row, so it is meant for queries such as count(*) that give a
// row even for an empty table.
std::int64_t count(sqlite::Database& db, const char* sql) {
  auto st = db.prepare(sql);
  EXPECT_TRUE(st);
  EXPECT_TRUE(*st->step());
  return st->column_int64(0);
}

class Storage : public ::testing::Test {
 protected:
  // Declared before the devices because they create their files in it while being constructed, and
  // because members are destroyed in reverse order.
  vy::testing::TempDir dir;
  Device alice{dir, kSuite, "alice"};
  Device bob{dir, kSuite, "bob"};

  // Alice's group with Bob at epoch 1, both stored.
  void make_pair() {
    Bytes kp;
    bob.step([&](sqlite::Database& db) { kp = bob.publish_key_package(db); });
    Bytes welcome;
    alice.step([&](sqlite::Database& db) {
      auto g = alice.create_group(db, kGroup);
      auto c = g.commit({std::get<mls::KeyPackage>(decoded(kp).message)}, {});
      ASSERT_TRUE(c);
      // Merged before the store, so no pending commit is written and Alice's file goes straight to
      // epoch 1.
      ASSERT_TRUE(g.merge_pending_commit());
      welcome = *c->welcome;
      stored(db, g);
    });
    bob.step([&](sqlite::Database& db) {
      auto staged = stage_welcome(db, std::get<mls::Welcome>(decoded(welcome).message));
      ASSERT_TRUE(staged) << staged.error().text();
      stored(db, *Group::from_welcome(std::move(*staged)));
    });
  }
  Bytes send(Device& d, std::string_view text) {
    Bytes out;
    d.step([&](sqlite::Database& db) {
      auto g = loaded(db, kGroup);
      out = *g.protect(Bytes(text.begin(), text.end()));
      stored(db, g);
    });
    return out;
  }
  // Hands back the result instead of asserting on it, so tests can look at the error of a refused
  // message. The group is stored in either case.
  mls::MlsResult<mls::ProcessedMessage> receive(Device& d, const Bytes& m) {
    // Starts as an error, which is what the caller sees if the step stops before process() runs.
    mls::MlsResult<mls::ProcessedMessage> out = std::unexpected(mls::MlsError{});
    d.step([&](sqlite::Database& db) {
      auto g = loaded(db, kGroup);
      out = g.process(decoded(m));
      stored(db, g);
    });
    return out;
  }
};

TEST_F(Storage, MigrationsRunOnceAndKeepWhatIsStored) {
  alice.step([&](sqlite::Database& db) { alice.publish_key_package(db); });
  alice.step([&](sqlite::Database& db) {
    ASSERT_TRUE(migrate(db));  // a second run inside a transaction is a no-op
    // migrate has run several times on this file by now, once in each step and once just above,
    // yet each version is recorded once.
    EXPECT_EQ(count(db, "SELECT count(*) FROM mls_migrations"), kSchemaVersion);
    EXPECT_EQ(*count_key_packages(db), 1);
    // The count includes mls_migrations itself.
    EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name LIKE 'mls_%'"), 6);
  });
  // A database from a newer build is not touched.
  auto db = alice.open();
  ASSERT_TRUE(db);
  // Never committed, so the invented version disappears again when tx goes out of scope.
  auto tx = sqlite::Transaction::begin(*db, sqlite::Transaction::Kind::deferred);
  ASSERT_TRUE(db->exec("INSERT INTO mls_migrations(version, applied_at) VALUES (99, 0)"));
  auto m = migrate(*db);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().kind, StorageError::Kind::corrupt);
  // Only the row inserted above was added; the refused run recorded nothing.
  EXPECT_EQ(count(*db, "SELECT count(*) FROM mls_migrations"), kSchemaVersion + 1);
}

TEST_F(Storage, LoadGroupTellsUnknownFromUnreadable) {
  make_pair();
  struct Case {
    const char* name;
    const char* damage;
    StorageError::Kind want;
  };
  // A missing group row is an ordinary answer, a row that is there but cannot be used is corrupt,
  // and a failing query is an SQLite error. The past epoch case has a row to damage because
  // make_pair took Alice from epoch 0 to 1.
  const Case cases[] = {
      {"unknown group", "DELETE FROM mls_group", StorageError::Kind::unknown_group},
      {"damaged state", "UPDATE mls_group SET state = x'0102'", StorageError::Kind::corrupt},
      {"damaged past epoch", "UPDATE mls_epoch SET secrets = x'01'", StorageError::Kind::corrupt},
      {"signature key gone", "DELETE FROM mls_signature_key", StorageError::Kind::corrupt},
      {"table gone", "DROP TABLE mls_group", StorageError::Kind::sqlite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened directly and not through step(), which would commit the damage and spoil the next
    // case.
    auto db = alice.open();
    ASSERT_TRUE(db);
    auto tx = sqlite::Transaction::begin(*db, sqlite::Transaction::Kind::deferred);
    ASSERT_TRUE(db->exec(c.damage));
    auto g = load_group(*db, kGroup);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().kind, c.want) << g.error().text();
    // The transaction is rolled back: the group is whole again.
  }
  alice.step([&](sqlite::Database& db) {
    EXPECT_EQ(loaded(db, kGroup).epoch(), 1u);
    EXPECT_FALSE(*group_exists(db, Bytes{1}));
    EXPECT_EQ(load_group(db, Bytes{1}).error().kind, StorageError::Kind::unknown_group);
  });
}

TEST_F(Storage, WelcomeUsesUpItsKeyPackageOnlyWhenTheTransactionCommits) {
  Bytes kp;
  bob.step([&](sqlite::Database& db) { kp = bob.publish_key_package(db); });
  Bytes welcome;
  alice.step([&](sqlite::Database& db) {
    auto g = alice.create_group(db, kGroup);
    // Alice's group is neither merged nor stored, since only the Welcome is needed here.
    welcome = *g.commit({std::get<mls::KeyPackage>(decoded(kp).message)}, {})->welcome;
  });
  const auto w = std::get<mls::Welcome>(decoded(welcome).message);
  {
    auto db = bob.open();
    ASSERT_TRUE(db);
    auto tx = sqlite::Transaction::begin(*db, sqlite::Transaction::Kind::deferred);
    // Staging deletes the key package within the open transaction: the count falls to 0, and the
    // rollback brings it back to 1, so the same Welcome can be tried again.
    ASSERT_TRUE(stage_welcome(*db, w));
    EXPECT_EQ(*count_key_packages(*db), 0);
    ASSERT_TRUE(tx->rollback());
    EXPECT_EQ(*count_key_packages(*db), 1);
  }
  bob.step([&](sqlite::Database& db) {
    auto staged = stage_welcome(db, w);
    ASSERT_TRUE(staged) << staged.error().text();
    stored(db, *Group::from_welcome(std::move(*staged)));
  });
  bob.step([&](sqlite::Database& db) {
    EXPECT_EQ(*count_key_packages(db), 0);
    auto again = stage_welcome(db, w);
    ASSERT_FALSE(again);
    // With the key package gone the same Welcome is refused as an MLS error, not as damaged
    // storage, and the group already joined stays at epoch 1.
    EXPECT_EQ(again.error().kind, StorageError::Kind::mls);
    EXPECT_EQ(loaded(db, kGroup).epoch(), 1u);
  });
}

TEST_F(Storage, PendingCommitSurvivesARestartAndIsMergedOrCleared) {
  make_pair();
  Bytes kp;
  Device carol(dir, kSuite, "carol");
  carol.step([&](sqlite::Database& db) { kp = carol.publish_key_package(db); });
  mls::CommitMessages c;
  alice.step([&](sqlite::Database& db) {
    auto g = loaded(db, kGroup);
    c = *g.commit({std::get<mls::KeyPackage>(decoded(kp).message)}, {});
    // Stored with the commit unmerged, so the next step finds it as it would be after a restart
    // before the service answered.
    stored(db, g);
  });
  alice.step([&](sqlite::Database& db) {
    auto g = loaded(db, kGroup);
    ASSERT_TRUE(g.has_pending_commit());
    // A second commit is refused while one is pending, even though it asks for something else.
    EXPECT_EQ(g.commit({}, {mls::LeafIndex{1}}).error().code, mls::MlsErrc::WrongState);
    // The pending commit carries the complete next state, at epoch 2, while the group itself is
    // still at epoch 1.
    EXPECT_EQ(g.pending_commit()->next.epoch(), 2u);
    // The service refused: cleared and stored so.
    g.clear_pending_commit();
    stored(db, g);
  });
  alice.step([&](sqlite::Database& db) {
    EXPECT_EQ(count(db, "SELECT count(*) FROM mls_pending_commit"), 0);
    auto g = loaded(db, kGroup);
    EXPECT_FALSE(g.has_pending_commit());
    // Replaces the cleared commit in c, so this is the one that Bob and Carol receive below.
    c = *g.commit({std::get<mls::KeyPackage>(decoded(kp).message)}, {});
    stored(db, g);
  });
  alice.step([&](sqlite::Database& db) {
    auto g = loaded(db, kGroup);
    EXPECT_EQ(*g.merge_pending_commit(), 2u);
    stored(db, g);
  });
  // The merged epoch is the one Bob and Carol reach.
  mls::SecretBytes expected;
  alice.step([&](sqlite::Database& db) { expected = loaded(db, kGroup).exporter("e", {}, 8); });
  bob.step([&](sqlite::Database& db) {
    auto g = loaded(db, kGroup);
    auto p = g.process(decoded(c.commit));
    ASSERT_TRUE(p) << p.error().message();
    ASSERT_TRUE(g.merge_staged_commit(std::move(*p->staged)));
    // Bob's merge is not stored, as the test only compares the secrets it leads to.
    EXPECT_TRUE(g.exporter("e", {}, 8) == expected);
  });
  carol.step([&](sqlite::Database& db) {
    auto staged = stage_welcome(db, std::get<mls::Welcome>(decoded(*c.welcome).message));
    ASSERT_TRUE(staged) << staged.error().text();
    auto g = Group::from_welcome(std::move(*staged));
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->exporter("e", {}, 8) == expected);
  });
}

TEST_F(Storage, MessageRatchetsAndPastEpochsSurviveRestarts) {
  make_pair();
  const auto m1 = send(alice, "one");
  const auto m2 = send(alice, "two");
  const auto m3 = send(alice, "three");
  // Each message after a restart used a new generation.
  std::set<std::uint32_t> generations;
  alice.step([&](sqlite::Database& db) {
    auto g = loaded(db, kGroup);
    // The accessor is const, hence the cast. The group here is a loaded copy that is never stored,
    // so the file is not affected.
    auto& secrets = const_cast<mls::MessageSecretsStore&>(g.message_secrets());
    for (const auto* m : {&m1, &m2, &m3}) {
      // Opens only the sender data, which names the generation, without decrypting the message or
      // using up its key.
      auto sd = mls::decrypt_sender_data(kSuite, secrets.current().sender_data_secret.view(),
                                         std::get<mls::PrivateMessage>(decoded(*m).message));
      ASSERT_TRUE(sd);
      generations.insert(sd->generation);
    }
  });
  // A generation used twice would collapse in the set and leave fewer than three.
  EXPECT_EQ(generations.size(), 3u);

  ASSERT_TRUE(receive(bob, m2));
  // The key for m2 was used up and that was stored, so the same message is refused even though the
  // group was reloaded in between.
  auto replay = receive(bob, m2);
  ASSERT_FALSE(replay);
  EXPECT_EQ(replay.error().code, mls::MlsErrc::GenerationTooOld);

  // Bob moves the epoch on; Alice's older messages still read after restarts.
  Device carol(dir, kSuite, "carol");
  Bytes kp;
  carol.step([&](sqlite::Database& db) { kp = carol.publish_key_package(db); });
  mls::CommitMessages c;
  bob.step([&](sqlite::Database& db) {
    auto g = loaded(db, kGroup);
    c = *g.commit({std::get<mls::KeyPackage>(decoded(kp).message)}, {});
    ASSERT_TRUE(g.merge_pending_commit());
    stored(db, g);
  });
  bob.step([&](sqlite::Database& db) {
    // Bob joined at epoch 1, so that is the only epoch he has left behind.
    EXPECT_EQ(count(db, "SELECT count(*) FROM mls_epoch"), 1);
    EXPECT_EQ(loaded(db, kGroup).epoch(), 2u);
  });
  // Both directions are covered: m3 lies ahead of the last message read, while m1 was skipped when
  // m2 was read. Each is read with the kept secrets of epoch 1 although the group is at epoch 2.
  for (const auto* m : {&m3, &m1}) {
    auto p = receive(bob, *m);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->epoch, 1u);
  }
}

TEST_F(Storage, ARolledBackStoreLeavesTheOldState) {
  make_pair();
  {
    auto db = alice.open();
    ASSERT_TRUE(db);
    // Left uncommitted on purpose: when the block ends, tx is destroyed before db and rolls back.
    auto tx = sqlite::Transaction::begin(*db, sqlite::Transaction::Kind::deferred);
    auto g = loaded(*db, kGroup);
    // Leaf 1 is Bob, who was added after Alice took leaf 0.
    ASSERT_TRUE(g.commit({}, {mls::LeafIndex{1}}));
    ASSERT_TRUE(g.merge_pending_commit());
    stored(*db, g);
    // The same connection sees its own uncommitted writes, which shows that the store did happen
    // before it was undone.
    EXPECT_EQ(loaded(*db, kGroup).epoch(), 2u);
  }
  alice.step([&](sqlite::Database& db) {
    auto g = loaded(db, kGroup);
    EXPECT_EQ(g.epoch(), 1u);
    EXPECT_EQ(g.members().size(), 2u);
    // A group made again under the same id does not replace the stored one.
    auto again = store_new_group(db, alice.create_group(db, kGroup));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "GroupAlreadyExists");
    EXPECT_EQ(loaded(db, kGroup).epoch(), 1u);
    ASSERT_TRUE(delete_group(db, kGroup));
    EXPECT_FALSE(*group_exists(db, kGroup));
    // Deleting the group must take its past epochs along, so no old secrets stay behind in the
    // table.
    EXPECT_EQ(count(db, "SELECT count(*) FROM mls_epoch"), 0);
  });
}

}  // namespace
}  // namespace murmelo::e2e::mls_storage
