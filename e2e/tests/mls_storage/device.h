// A device whose MLS state lives in its own SQLCipher file, opened afresh for
// every step as after a restart.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "mls_storage/storage.h"
#include "support/temp_dir.h"

namespace murmelo::e2e::mls_storage::testing {

// Keeps no database handle between steps, only the path, the file key and the public signature
// key. Whatever else a test relies on has to come back from the file.
class Device {
 public:
  Device(const vy::testing::TempDir& dir, const mls::CipherSuite& cs, std::string name)
      : cs_(cs), name_(std::move(name)), path_(dir / (name_ + ".db")) {
    // Fixed for the life of the object, so each reopening uses the same key. For "alice", with
    // five letters, the bytes run 5, 12, 19 and so on; the largest, 31 * 7 + 5 = 222, still fits a
    // byte.
    for (std::size_t i = 0; i < key_.size(); ++i) key_[i] = static_cast<std::byte>(i * 7 + name_.size());
    auto pair = *cs_.generate_signature_key_pair();
    // Only the public half stays in memory; signer() uses it to look up the private half in the
    // file.
    signature_public_ = pair.public_key;
    step([&](sqlite::Database& db) { ASSERT_TRUE(store_signature_key(db, pair, 0x0807)); });
  }

  // Opens the file, brings the tables up to date and runs `body` inside one
  // transaction, committed when the body added no test failure.
  void step(const std::function<void(sqlite::Database&)>& body) {
    auto db = sqlite::Database::open_encrypted(path_, key_);
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(migrate(*db));
    auto tx = sqlite::Transaction::begin(*db, sqlite::Transaction::Kind::deferred);
    ASSERT_TRUE(tx);
    // An ASSERT inside body only leaves the lambda, so failures are noticed by comparing the
    // recorded results before and after. If the count grew, tx goes out of scope uncommitted and
    // the step's writes are dropped. This needs a running test, so a Device cannot be built
    // outside one.
    const int failures_before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    body(*db);
    const int failures_after = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    if (failures_after == failures_before) {
      ASSERT_TRUE(tx->commit());
    }
  }

  // Neither migrates nor starts a transaction, for tests that want to roll back what they did.
  sqlite::Result<sqlite::Database> open() { return sqlite::Database::open_encrypted(path_, key_); }

  [[nodiscard]] mls::SignatureKeyPair signer(sqlite::Database& db) const {
    auto s = load_signature_key(db, signature_public_);
    // Two layers: the outer one fails on a storage error, the inner one is empty when no such key
    // is stored.
    EXPECT_TRUE(s && *s);
    return std::move(**s);
  }
  [[nodiscard]] mls::Credential credential() const {
    return mls::Credential{mls::BasicCredential{mls::Bytes(name_.begin(), name_.end())}};
  }
  // A fresh key package stored here, as the encoded MLSMessage others claim.
  mls::Bytes publish_key_package(sqlite::Database& db) {
    auto kp = generate_key_package(db, cs_, credential(), signer(db),
                                   mls::unix_seconds(std::chrono::system_clock::now()));
    EXPECT_TRUE(kp) << kp.error().text();
    return mls::encode_mls_message(mls::MLSMessage{mls::ProtocolVersion::mls10, kp->key_package});
  }
  // The leaf a group creator or an external joiner starts from.
  [[nodiscard]] mls::LeafNode leaf() const {
    // The encryption key and the signature are not set here.
    mls::LeafNode l;
    l.signature_key = signature_public_;
    l.credential = credential();
    l.capabilities = mls::default_capabilities(cs_.id());
    l.leaf_node_source = mls::default_lifetime(mls::unix_seconds(std::chrono::system_clock::now()));
    return l;
  }
  [[nodiscard]] mls::Group create_group(sqlite::Database& db, mls::Bytes group_id) {
    auto s = signer(db);
    // The key package is made only for its leaf and encryption key and is not stored. It must come
    // before the create call below, which moves the signing key away.
    auto bundle = *mls::create_key_package(cs_, credential(), s.private_key.view(),
                                           mls::default_capabilities(cs_.id()),
                                           mls::default_lifetime(mls::unix_seconds(std::chrono::system_clock::now())));
    // The new group exists only in memory until the caller stores it.
    auto g = mls::Group::create(cs_, std::move(group_id), bundle.key_package.leaf_node,
                                std::move(bundle.private_keys.encryption_key), std::move(s.private_key));
    EXPECT_TRUE(g) << g.error().message();
    return std::move(*g);
  }

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const mls::CipherSuite& suite() const { return cs_; }

 private:
  mls::CipherSuite cs_;
  std::string name_;
  std::filesystem::path path_;
  std::array<std::byte, 32> key_{};
  mls::Bytes signature_public_;
};

inline mls::MLSMessage decoded(const mls::Bytes& b) {
  auto m = mls::decode_mls_message(b);
  EXPECT_TRUE(m) << m.error().message();
  return std::move(*m);
}

inline mls::Group loaded(sqlite::Database& db, const mls::Bytes& group_id) {
  auto g = load_group(db, group_id);
  EXPECT_TRUE(g) << g.error().text();
  return std::move(*g);
}

// A failed ASSERT here returns to the caller, which carries on, but the enclosing step then does
// not commit.
inline void stored(sqlite::Database& db, const mls::Group& g) {
  auto s = store_group(db, g);
  ASSERT_TRUE(s) << s.error().text();
}

}  // namespace murmelo::e2e::mls_storage::testing
