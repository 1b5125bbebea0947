// The MLS state of one device in its SQLCipher database: signature key pairs,
// key packages with their private keys, and groups (current epoch, the kept
// past epochs' message secrets, the pending commit).
//
// Every operation runs on the caller's one connection and inside whatever
// transaction the caller holds, so the MLS state and the caller's own rows
// are stored or rolled back together; none begins a transaction of its own
// (the migrations use a savepoint). Threading: the connection's.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "mls/group.h"
#include "mls/key_package.h"
#include "sqlite/database.h"

namespace murmelo::e2e::mls_storage {

using mls::Bytes;
using mls::BytesView;

struct StorageError {
  enum class Kind {
    unknown_group,  // no group stored under the id
    sqlite,         // a statement failed
    corrupt,        // stored bytes that do not decode, or a key they need is missing
    mls,            // the MLS layer refused (building a key package, staging a Welcome)
  };
  Kind kind = Kind::sqlite;
  std::string message;  // never holds key material
  std::optional<mls::MlsError> mls;

  [[nodiscard]] std::string text() const;
};

template <class T>
using StorageResult = std::expected<T, StorageError>;

// Creates or brings up to date the storage tables and its own record of
// applied migrations (mls_migrations); applied ones are skipped.
StorageResult<void> migrate(sqlite::Database& db);
// The newest migration this build knows.
inline constexpr int kSchemaVersion = 1;

// ---- signature key pairs, by public key ----
StorageResult<void> store_signature_key(sqlite::Database& db, const mls::SignatureKeyPair& pair,
                                        std::uint16_t scheme);
StorageResult<std::optional<mls::SignatureKeyPair>> load_signature_key(sqlite::Database& db, BytesView public_key);
StorageResult<void> delete_signature_key(sqlite::Database& db, BytesView public_key);

// ---- key packages, by KeyPackageRef ----
struct StoredKeyPackage {
  mls::KeyPackage key_package;
  mls::SecretBytes init_key;
  mls::SecretBytes encryption_key;
};
StorageResult<void> store_key_package(sqlite::Database& db, const mls::KeyPackageBundle& bundle);
StorageResult<std::optional<StoredKeyPackage>> load_key_package(sqlite::Database& db, const mls::KeyPackageRef& ref);
// true when a key package was deleted.
StorageResult<bool> delete_key_package(sqlite::Database& db, const mls::KeyPackageRef& ref);
StorageResult<std::int64_t> count_key_packages(sqlite::Database& db);

// A fresh one-time key package of ours, stored with its private keys.
StorageResult<mls::KeyPackageBundle> generate_key_package(sqlite::Database& db, const mls::CipherSuite& cs,
                                                          mls::Credential credential,
                                                          const mls::SignatureKeyPair& signer,
                                                          std::uint64_t now_seconds);

// Stages a Welcome with the stored key package it names and that key
// package's signature key, and deletes the key package: the deletion is part
// of the caller's transaction, so a rollback brings it back. mls errors for a
// Welcome for none of our key packages ("no key package of ours") or one
// that does not stage.
StorageResult<mls::StagedWelcome> stage_welcome(sqlite::Database& db, const mls::Welcome& welcome);

// ---- groups, by group id ----
StorageResult<void> store_group(sqlite::Database& db, const mls::Group& group);
// A group made or joined just now: as store_group, but an mls error
// "GroupAlreadyExists" when a group with its id is stored already, which is
// left untouched.
StorageResult<void> store_new_group(sqlite::Database& db, const mls::Group& group);
// unknown_group when none is stored; sqlite or corrupt when it cannot be read.
StorageResult<mls::Group> load_group(sqlite::Database& db, BytesView group_id);
StorageResult<bool> group_exists(sqlite::Database& db, BytesView group_id);
// Everything of the group: state, past epochs, pending commit.
StorageResult<void> delete_group(sqlite::Database& db, BytesView group_id);

}  // namespace murmelo::e2e::mls_storage
