/*
 * Keeps MLS state in SQLite: signature keys, one-time key packages, and groups split over a main
 * row, past epochs and a pending commit. migrate creates the tables, so it has to succeed before
 * the other functions are used. Groups and key packages name their signature key by its public
 * half, so load_group and stage_welcome fetch the private half separately and fail when it is
 * gone. Nothing here begins a transaction itself: a caller that needs several statements to take
 * effect together must hold one around the call.
 */
#include "mls_storage/storage.h"

#include <algorithm>

#include "crypto/secret.h"
#include "json/unix_time.h"
#include "migrations/migrations.h"
#include "mls/group_codec.h"
#include "result/try.h"

namespace murmelo::e2e::mls_storage {

namespace {

using mls::SecretBytes;

// Append only: a released build's migration is never changed.
constexpr migrations::Step kMigrations[] = {
    {1,
     "CREATE TABLE mls_signature_key(public_key BLOB PRIMARY KEY, scheme INTEGER NOT NULL,"
     " private_key BLOB NOT NULL) STRICT;"
     "CREATE TABLE mls_key_package(ref BLOB PRIMARY KEY, key_package BLOB NOT NULL,"
     " init_private BLOB NOT NULL, encryption_private BLOB NOT NULL, created_at INTEGER NOT NULL) STRICT;"
     "CREATE TABLE mls_group(group_id BLOB PRIMARY KEY, signature_key BLOB NOT NULL, epoch INTEGER NOT NULL,"
     " state BLOB NOT NULL) STRICT;"
     "CREATE TABLE mls_epoch(group_id BLOB NOT NULL, epoch INTEGER NOT NULL, secrets BLOB NOT NULL,"
     " PRIMARY KEY(group_id, epoch)) STRICT;"
     "CREATE TABLE mls_pending_commit(group_id BLOB PRIMARY KEY, commit_state BLOB NOT NULL) STRICT;"},
};
// Ties the constant to the step list: appending a second step without raising kSchemaVersion to 2
// stops the build.
static_assert(std::size(kMigrations) == kSchemaVersion);

StorageError from_sqlite(const sqlite::Error& e) { return StorageError{StorageError::Kind::sqlite, e.message, {}}; }
std::unexpected<StorageError> fail_sqlite(const sqlite::Error& e) { return std::unexpected(from_sqlite(e)); }
std::unexpected<StorageError> fail(StorageError::Kind k, std::string m) {
  return std::unexpected(StorageError{k, std::move(m), {}});
}
// Carries the MLS error itself besides its text, so a caller can still branch on its code; the
// sqlite helpers keep only the message.
std::unexpected<StorageError> fail_mls(const mls::MlsError& e) {
  return std::unexpected(StorageError{StorageError::Kind::mls, e.message(), e});
}

// A view, not a copy: the buffer behind b must outlive the span.
std::span<const std::byte> blob(BytesView b) { return std::as_bytes(b); }
// Copies, because SQLite's column memory is only good until the statement steps again or ends.
Bytes bytes_of(std::span<const std::byte> b) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
  return Bytes(p, p + b.size());
}
// Copies a private key straight into SecretBytes, with no plain Bytes in between.
SecretBytes secret_of(std::span<const std::byte> b) {
  return SecretBytes::copy_of({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()});
}

// Prepares, binds and runs a statement that returns no rows.
template <class... Args>
StorageResult<void> run(sqlite::Database& db, std::string_view sql, const Args&... args) {
  // Arguments are bound in order, the first to ?1. The statement ends with this function, before
  // temporaries in the caller's argument list do, so views such as blob(pair.private_key.view())
  // stay valid throughout.
  auto st = db.prepare(sql);
  if (!st) return fail_sqlite(st.error());
  if (auto b = st->bind_all(args...); !b) return fail_sqlite(b.error());
  if (auto r = st->run(); !r) return fail_sqlite(r.error());
  return {};
}

// Keeps a byte buffer that held secrets only as long as needed.
struct Wiped {
  // Fill this by move: copying would leave the source's bytes behind. The destructor also covers
  // early returns.
  Bytes bytes;
  ~Wiped() { mls::wipe(bytes); }
};

}  // namespace

std::string StorageError::text() const {
  switch (kind) {
    case Kind::unknown_group: return "unknown group";
    case Kind::sqlite: return "sqlite: " + message;
    case Kind::corrupt: return "stored MLS state: " + message;
    case Kind::mls: return message;
  }
  return message;
}

StorageResult<void> migrate(sqlite::Database& db) {
  auto done = migrations::apply(db, kMigrations, migrations::VersionMark::in_table("mls_migrations"));
  if (done) return {};
  // Tested before the general case, since here there is no SQLite failure whose message could be
  // passed on.
  if (done.error().newer) return fail(StorageError::Kind::corrupt, "the database was written by a newer version");
  return fail_sqlite(done.error().sqlite);
}

// ---- signature keys ----

StorageResult<void> store_signature_key(sqlite::Database& db, const mls::SignatureKeyPair& pair,
                                        std::uint16_t scheme) {
  // The public key is the primary key, so storing the same pair again replaces the row, scheme
  // included.
  return run(db,
             "INSERT OR REPLACE INTO mls_signature_key(public_key, scheme, private_key) VALUES (?1, ?2, ?3)",
             blob(pair.public_key), std::int64_t{scheme}, blob(pair.private_key.view()));
}

// An unknown key is a success with an empty optional; callers decide whether that is an error. The
// public key in the result is copied from the argument, which the WHERE clause has matched to the
// row.
StorageResult<std::optional<mls::SignatureKeyPair>> load_signature_key(sqlite::Database& db,
                                                                       BytesView public_key) {
  auto st = db.prepare("SELECT private_key FROM mls_signature_key WHERE public_key = ?1");
  if (!st) return fail_sqlite(st.error());
  if (auto b = st->bind(1, blob(public_key)); !b) return fail_sqlite(b.error());
  auto row = st->step();
  if (!row) return fail_sqlite(row.error());
  if (!*row) return std::optional<mls::SignatureKeyPair>{};
  // The column is BLOB NOT NULL in a STRICT table, so another type cannot come from a normal
  // insert.
  if (st->column_type(0) != sqlite::ColumnType::blob) {
    return fail(StorageError::Kind::corrupt, "signature key is not a blob");
  }
  return std::optional<mls::SignatureKeyPair>(
      mls::SignatureKeyPair{secret_of(st->column_blob(0)), Bytes(public_key.begin(), public_key.end())});
}

// Succeeds for an unknown key too. Groups and key packages that name the key stay, but load_group
// and stage_welcome then fail on them with "signature key missing".
StorageResult<void> delete_signature_key(sqlite::Database& db, BytesView public_key) {
  return run(db, "DELETE FROM mls_signature_key WHERE public_key = ?1", blob(public_key));
}

// ---- key packages ----

StorageResult<void> store_key_package(sqlite::Database& db, const mls::KeyPackageBundle& b) {
  // Only the init and encryption private keys go into the row; the signing key is found again
  // through the package's leaf node. Storing the same ref again replaces the row and renews
  // created_at.
  const Bytes kp = mls::tls::encode(b.key_package);
  return run(db,
             "INSERT OR REPLACE INTO mls_key_package(ref, key_package, init_private, encryption_private, created_at)"
             " VALUES (?1, ?2, ?3, ?4, ?5)",
             blob(b.ref), blob(kp), blob(b.private_keys.init_key.view()), blob(b.private_keys.encryption_key.view()),
             json::unix_now_ms());
}

StorageResult<std::optional<StoredKeyPackage>> load_key_package(sqlite::Database& db, const mls::KeyPackageRef& ref) {
  auto st = db.prepare("SELECT key_package, init_private, encryption_private FROM mls_key_package WHERE ref = ?1");
  if (!st) return fail_sqlite(st.error());
  if (auto b = st->bind(1, blob(ref)); !b) return fail_sqlite(b.error());
  auto row = st->step();
  if (!row) return fail_sqlite(row.error());
  if (!*row) return std::optional<StoredKeyPackage>{};
  // A row that does not decode is reported as corrupt, whereas a missing one gave an empty
  // optional above.
  auto kp = mls::tls::decode<mls::KeyPackage>(bytes_of(st->column_blob(0)));
  if (!kp) return fail(StorageError::Kind::corrupt, "stored key package does not decode");
  return std::optional<StoredKeyPackage>(
      StoredKeyPackage{std::move(*kp), secret_of(st->column_blob(1)), secret_of(st->column_blob(2))});
}

StorageResult<bool> delete_key_package(sqlite::Database& db, const mls::KeyPackageRef& ref) {
  if (auto r = run(db, "DELETE FROM mls_key_package WHERE ref = ?1", blob(ref)); !r) {
    return std::unexpected(r.error());
  }
  // changes() reports on the latest delete, insert or update, so it must be read before another
  // one runs. ref is the primary key: the count is 1 if the package was there, otherwise 0.
  return db.changes() > 0;
}

StorageResult<std::int64_t> count_key_packages(sqlite::Database& db) {
  auto st = db.prepare("SELECT count(*) FROM mls_key_package");
  if (!st) return fail_sqlite(st.error());
  auto row = st->step();
  if (!row) return fail_sqlite(row.error());
  // count(*) without GROUP BY yields one row even for an empty table, so there is no need to test
  // for a missing row.
  return st->column_int64(0);
}

// Stores the package but not the signer's pair: that needs store_signature_key, or a later Welcome
// for this package cannot be staged.
StorageResult<mls::KeyPackageBundle> generate_key_package(sqlite::Database& db, const mls::CipherSuite& cs,
                                                          mls::Credential credential,
                                                          const mls::SignatureKeyPair& signer,
                                                          std::uint64_t now_seconds) {
  // The lifetime is worked out from now_seconds, while created_at is taken from the clock, in
  // milliseconds, when the row is written.
  auto bundle = mls::create_key_package(cs, std::move(credential), signer.private_key.view(),
                                        mls::default_capabilities(cs.id()), mls::default_lifetime(now_seconds));
  if (!bundle) return fail_mls(bundle.error());
  VY_TRY_VOID(store_key_package(db, *bundle));
  return std::move(*bundle);
}

StorageResult<mls::StagedWelcome> stage_welcome(sqlite::Database& db, const mls::Welcome& welcome) {
  std::optional<StoredKeyPackage> ours;
  mls::KeyPackageRef ref;
  // Finds the entry addressed to us by looking up each reference. With three entries of which only
  // the second is stored here, the first lookup comes back empty, the second ends the loop and the
  // third is not queried. A database error ends the search at once.
  for (const auto& s : welcome.secrets) {
    VY_TRY(auto kp, load_key_package(db, s.new_member));
    if (kp) {
      ours = std::move(kp);
      ref = s.new_member;
      break;
    }
  }
  // Reported as an MLS error, not a storage one: the database is fine, the Welcome just names none
  // of our packages.
  if (!ours) {
    return std::unexpected(StorageError{StorageError::Kind::mls, "no key package of ours",
                                        mls::MlsError{mls::MlsErrc::InvalidContent, "no key package of ours", {}}});
  }
  VY_TRY(auto signer, load_signature_key(db, ours->key_package.leaf_node.signature_key));
  if (!signer) return fail(StorageError::Kind::corrupt, "signature key missing");
  // Moves only the private keys out of ours; its key_package stays intact for the call below.
  mls::KeyPackagePrivate priv{std::move(ours->init_key), std::move(ours->encryption_key),
                              std::move(signer->private_key)};
  // Staging comes before the delete, so a Welcome that fails here leaves the key package stored.
  auto staged = mls::StagedWelcome::stage(welcome, ours->key_package, priv);
  if (!staged) return fail_mls(staged.error());
  // One-time key package: gone with the join, back with a rollback.
  VY_TRY_VOID(delete_key_package(db, ref));
  return std::move(*staged);
}

// ---- groups ----

StorageResult<void> store_group(sqlite::Database& db, const mls::Group& group) {
  // The group row records the public signature key, which load_group later uses to find the
  // private one. Without an own leaf there is no such key, so nothing is written.
  auto sig = mls::own_signature_key(group);
  if (!sig) return fail(StorageError::Kind::corrupt, "group without an own leaf");
  mls::GroupImage img = mls::encode_group(group);
  Wiped state{std::move(img.state)};
  const BytesView gid = group.group_id();
  // An upsert: the first store inserts, later ones overwrite the row in place. SQLite integers are
  // signed 64-bit, hence the cast of the epoch.
  auto r = run(db,
               "INSERT INTO mls_group(group_id, signature_key, epoch, state) VALUES (?1, ?2, ?3, ?4)"
               " ON CONFLICT(group_id) DO UPDATE SET signature_key = excluded.signature_key,"
               " epoch = excluded.epoch, state = excluded.state",
               blob(gid), blob(*sig), static_cast<std::int64_t>(group.epoch()), blob(state.bytes));
  if (!r) return r;
  // Past epochs are replaced as a whole. If 3, 4 and 5 are stored and the image holds 4, 5 and 6,
  // skipping this delete would make the insert of 4 hit the primary key, and 3 would linger after
  // the group dropped it.
  if (r = run(db, "DELETE FROM mls_epoch WHERE group_id = ?1", blob(gid)); !r) return r;
  for (auto& [epoch, bytes] : img.past_epochs) {
    Wiped w{std::move(bytes)};
    if (r = run(db, "INSERT INTO mls_epoch(group_id, epoch, secrets) VALUES (?1, ?2, ?3)", blob(gid),
                static_cast<std::int64_t>(epoch), blob(w.bytes));
        !r) {
      return r;
    }
  }
  // group_id is the primary key here, so a group has at most one pending commit and a new one
  // replaces the old.
  if (img.pending_commit) {
    Wiped w{std::move(*img.pending_commit)};
    return run(db, "INSERT OR REPLACE INTO mls_pending_commit(group_id, commit_state) VALUES (?1, ?2)", blob(gid),
               blob(w.bytes));
  }
  // With none pending, an earlier row has to go, or load_group would bring back a commit the group
  // no longer holds.
  return run(db, "DELETE FROM mls_pending_commit WHERE group_id = ?1", blob(gid));
}

StorageResult<void> store_new_group(sqlite::Database& db, const mls::Group& group) {
  // store_group would silently overwrite a group with the same id, so creating or joining one has
  // to check first.
  VY_TRY(auto exists, group_exists(db, group.group_id()));
  if (exists) {
    return std::unexpected(StorageError{StorageError::Kind::mls, "GroupAlreadyExists",
                                        mls::MlsError{mls::MlsErrc::WrongState, "GroupAlreadyExists", {}}});
  }
  return store_group(db, group);
}

StorageResult<mls::Group> load_group(sqlite::Database& db, BytesView group_id) {
  mls::GroupImage img;
  // Whatever way this ends, the stored secrets read into memory are wiped.
  struct ImageWipe {
    // A reference, so it wipes whatever img holds at the end. The guard is declared after img and
    // is therefore destroyed first, while the buffers still exist.
    mls::GroupImage& img;
    ~ImageWipe() {
      mls::wipe(img.state);
      for (auto& [e, b] : img.past_epochs) mls::wipe(b);
      if (img.pending_commit) mls::wipe(*img.pending_commit);
    }
  } guard{img};
  Bytes sig_pub;
  {
    // Each query has its own block, so its statement is released before the next one is prepared.
    auto st = db.prepare("SELECT signature_key, state FROM mls_group WHERE group_id = ?1");
    if (!st) return fail_sqlite(st.error());
    if (auto b = st->bind(1, blob(group_id)); !b) return fail_sqlite(b.error());
    auto row = st->step();
    if (!row) return fail_sqlite(row.error());
    // Unlike the key lookups, a missing group is an error here, with a kind of its own that
    // callers can tell from corruption.
    if (!*row) return fail(StorageError::Kind::unknown_group, "unknown group");
    sig_pub = bytes_of(st->column_blob(0));
    img.state = bytes_of(st->column_blob(1));
  }
  {
    // Newest first: stored epochs 4, 5 and 6 enter the image as 6, 5, 4. No rows at all is fine
    // and leaves the list empty.
    auto st = db.prepare("SELECT epoch, secrets FROM mls_epoch WHERE group_id = ?1 ORDER BY epoch DESC");
    if (!st) return fail_sqlite(st.error());
    if (auto b = st->bind(1, blob(group_id)); !b) return fail_sqlite(b.error());
    for (;;) {
      auto row = st->step();
      if (!row) return fail_sqlite(row.error());
      if (!*row) break;
      // The cast undoes the one in store_group, and the secrets are copied before the next step
      // invalidates the column.
      img.past_epochs.emplace_back(static_cast<std::uint64_t>(st->column_int64(0)), bytes_of(st->column_blob(1)));
    }
  }
  {
    auto st = db.prepare("SELECT commit_state FROM mls_pending_commit WHERE group_id = ?1");
    if (!st) return fail_sqlite(st.error());
    if (auto b = st->bind(1, blob(group_id)); !b) return fail_sqlite(b.error());
    auto row = st->step();
    if (!row) return fail_sqlite(row.error());
    // No row means no pending commit, and the optional stays empty.
    if (*row) img.pending_commit = bytes_of(st->column_blob(0));
  }
  VY_TRY(auto signer, load_signature_key(db, sig_pub));
  if (!signer) return fail(StorageError::Kind::corrupt, "signature key missing");
  auto group = mls::decode_group(img, signer->private_key.view());
  // Undecodable state counts as corrupt storage rather than an MLS error, with the decoder's
  // reason kept in the message.
  if (!group) return fail(StorageError::Kind::corrupt, "group does not decode: " + group.error().message());
  return std::move(*group);
}

StorageResult<bool> group_exists(sqlite::Database& db, BytesView group_id) {
  auto st = db.prepare("SELECT 1 FROM mls_group WHERE group_id = ?1");
  if (!st) return fail_sqlite(st.error());
  if (auto b = st->bind(1, blob(group_id)); !b) return fail_sqlite(b.error());
  auto row = st->step();
  if (!row) return fail_sqlite(row.error());
  return *row;
}

// The mls_group row goes last: if an earlier delete fails, the group is still listed and the
// deletion can be repeated. An unknown id succeeds. The signature key stays, since other groups or
// key packages may use it.
StorageResult<void> delete_group(sqlite::Database& db, BytesView group_id) {
  for (const char* sql : {"DELETE FROM mls_pending_commit WHERE group_id = ?1",
                          "DELETE FROM mls_epoch WHERE group_id = ?1", "DELETE FROM mls_group WHERE group_id = ?1"}) {
    if (auto r = run(db, sql, blob(group_id)); !r) return r;
  }
  return {};
}

}  // namespace murmelo::e2e::mls_storage
