#include "identity/store.h"

#include <chrono>
#include <cstddef>

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include "mls_storage/storage.h"
#include "result/try.h"

namespace murmelo::e2e::identity {
namespace {

// Run at each open, so each statement has IF NOT EXISTS. That also means an edit here does not
// reach a table that already exists: a new column has to go both here and into kAddedColumns.
// STRICT makes SQLite refuse a value of the wrong type, and the CHECK on e2e_identity limits that
// table to one row.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS e2e_meta (key TEXT PRIMARY KEY, value BLOB NOT NULL) STRICT;
CREATE TABLE IF NOT EXISTS e2e_identity (
  id INTEGER PRIMARY KEY CHECK (id = 1), identity TEXT NOT NULL, signature_pub BLOB NOT NULL,
  suite INTEGER NOT NULL, created_at INTEGER NOT NULL) STRICT;
CREATE TABLE IF NOT EXISTS e2e_processed (
  item_id TEXT PRIMARY KEY, outcome TEXT NOT NULL, detail TEXT, processed_at INTEGER NOT NULL) STRICT;
CREATE TABLE IF NOT EXISTS e2e_inbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT, item_id TEXT NOT NULL, group_id BLOB NOT NULL, epoch INTEGER NOT NULL,
  kind TEXT NOT NULL, sender TEXT, body BLOB NOT NULL, created_at INTEGER NOT NULL) STRICT;
CREATE TABLE IF NOT EXISTS e2e_roster (
  group_id BLOB NOT NULL, user_id TEXT NOT NULL, present INTEGER NOT NULL DEFAULT 1,
  PRIMARY KEY (group_id, user_id)) STRICT;
CREATE TABLE IF NOT EXISTS e2e_outbox_commit (
  group_id BLOB PRIMARY KEY, epoch INTEGER NOT NULL, commit_msg BLOB NOT NULL, welcome BLOB, group_info BLOB,
  created_at INTEGER NOT NULL, kind TEXT NOT NULL DEFAULT 'commit', accepted INTEGER NOT NULL DEFAULT 0) STRICT;
CREATE TABLE IF NOT EXISTS e2e_outbox_message (
  client_msg_id TEXT PRIMARY KEY, group_id BLOB NOT NULL, epoch INTEGER NOT NULL, plaintext BLOB NOT NULL,
  ciphertext BLOB NOT NULL, created_at INTEGER NOT NULL) STRICT;
CREATE TABLE IF NOT EXISTS e2e_pins (
  user_id TEXT PRIMARY KEY, account_key BLOB NOT NULL, pinned_at INTEGER NOT NULL,
  learned_seq INTEGER NOT NULL DEFAULT 0) STRICT;
CREATE TABLE IF NOT EXISTS e2e_need_keys (
  item_id TEXT PRIMARY KEY, users TEXT NOT NULL, asked_seq INTEGER NOT NULL) STRICT;
CREATE TABLE IF NOT EXISTS e2e_trusted (
  identity TEXT PRIMARY KEY, user_id TEXT NOT NULL, suite INTEGER NOT NULL, signature_key BLOB NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0) STRICT;
CREATE TABLE IF NOT EXISTS e2e_rejoin (group_id BLOB PRIMARY KEY, created_at INTEGER NOT NULL) STRICT;
CREATE TABLE IF NOT EXISTS e2e_outbox_early (
  client_msg_id TEXT PRIMARY KEY, chat TEXT NOT NULL, plaintext BLOB NOT NULL, created_at INTEGER NOT NULL) STRICT;
CREATE TABLE IF NOT EXISTS e2e_chat (
  group_id BLOB PRIMARY KEY, chat TEXT NOT NULL UNIQUE, accepted INTEGER NOT NULL DEFAULT 0) STRICT;
CREATE TABLE IF NOT EXISTS e2e_kept_item (
  item_id TEXT PRIMARY KEY, chat TEXT NOT NULL, seq INTEGER NOT NULL, record TEXT NOT NULL) STRICT;
CREATE TABLE IF NOT EXISTS e2e_missed (
  chat TEXT NOT NULL, from_seq INTEGER NOT NULL, to_seq INTEGER NOT NULL, PRIMARY KEY (chat, from_seq)) STRICT;
)sql";

// Columns added after the first files were made: a journal row's kind and whether the
// service accepted it, and a bound group's acceptance (its epoch alone cannot say).
struct AddedColumn {
  std::string_view table;
  std::string_view column;
  // Pasted whole after ADD COLUMN, so it repeats the column's name. SQLite adds a NOT NULL column
  // only with a default that is not null.
  std::string_view definition;
};
// Rows that exist already take the default: an older e2e_outbox_commit row then reads as kind
// 'commit' with accepted 0.
constexpr AddedColumn kAddedColumns[] = {
    {"e2e_outbox_commit", "kind", "kind TEXT NOT NULL DEFAULT 'commit'"},
    {"e2e_outbox_commit", "accepted", "accepted INTEGER NOT NULL DEFAULT 0"},
    {"e2e_chat", "accepted", "accepted INTEGER NOT NULL DEFAULT 0"},
    {"e2e_roster", "present", "present INTEGER NOT NULL DEFAULT 1"},
};

// SQLite has no ADD COLUMN IF NOT EXISTS, so the table's columns are looked up first. Needs the
// tables of kSchema: for a missing table the count is 0 too, and the ALTER would fail.
sqlite::Result<void> add_missing_columns(sqlite::Database& db) {
  for (const auto& c : kAddedColumns) {
    VY_TRY(auto st, db.prepare("SELECT count(*) FROM pragma_table_info(?1) WHERE name = ?2"));
    VY_TRY_VOID(st.bind_all(c.table, c.column));
    VY_TRY(auto row, st.step());
    // One row per column name, so the count is 1 or 0. On a new file kSchema has made all the
    // columns and the loop alters nothing.
    if (row && st.column_int64(0) > 0) continue;
    // Table and column names cannot be bound as parameters in an ALTER, so the text is joined,
    // from the constants above alone.
    std::string sql = "ALTER TABLE ";
    sql.append(c.table).append(" ADD COLUMN ").append(c.definition);
    if (auto r = db.exec(sql); !r) return r;
  }
  return {};
}

std::unexpected<E2eError> fail(const sqlite::Error& e) { return std::unexpected(sqlite_error(e)); }

// How long a write waits for the other connection's turn before it leaves the order to
// SQLite: long past any one transaction, short beside the busy timeout.
constexpr std::chrono::milliseconds kWriteTurnPatience{1000};

}  // namespace

E2eError sqlite_error(const sqlite::Error& e) { return E2eError::Sqlite{e.code, e.message}; }

E2eResult<sqlite::Transaction> begin_write(E2eStore& store) {
  // write_turns is null until a side connection is opened; then both stores queue on the mutex for
  // up to 1000 ms before SQLite's own 5000 ms busy wait decides.
  auto tx = store.write_turns ? sqlite::Transaction::begin_in_turn(store.conn, sqlite::Transaction::Kind::immediate,
                                                                   *store.write_turns, kWriteTurnPatience)
                              : sqlite::Transaction::begin(store.conn, sqlite::Transaction::Kind::immediate);
  if (!tx) return fail(tx.error());
  return std::move(*tx);
}

E2eResult<E2eStore> open_e2e_database(const std::filesystem::path& path, std::span<const std::uint8_t, 32> key,
                                      bool classic_suite) {
  // Made here, only this user's; SQLite gives its journal the same mode.
  if (const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
  // The open above has neither O_TRUNC nor O_EXCL, so an existing file keeps its content and its
  // mode; 0600 counts at creation alone. Its failure is not reported there, since this call tries
  // the same path and returns its own error.
  auto db = sqlite::Database::open(path, sqlite::OpenMode::read_write_create);
  if (!db) return fail(db.error());
  // The busy timeout comes before the first read: another process holding the file
  // must read as busy, never as a wrong key.
  if (auto r = db->set_busy_timeout(std::chrono::milliseconds(5000)); !r) return fail(r.error());
  if (auto r = db->apply_key(std::as_bytes(key)); !r) return fail(r.error());
  {
    // SQLCipher does not test a key when it is set; a wrong one shows when the first page is read.
    // That may happen in prepare or in step, so both look for not_a_database. A new, empty file
    // counts 0 and passes.
    auto check = db->prepare("SELECT count(*) FROM sqlite_master");
    if (!check) {
      if (check.error().not_a_database()) return std::unexpected(E2eError::WrongDatabaseKey{});
      return fail(check.error());
    }
    auto row = check->step();
    if (!row) {
      if (row.error().not_a_database()) return std::unexpected(E2eError::WrongDatabaseKey{});
      return fail(row.error());
    }
  }
  {
    auto mode = db->prepare("PRAGMA journal_mode = DELETE");
    if (!mode) return fail(mode.error());
    if (auto r = mode->step(); !r) return fail(r.error());
  }
  // These settings belong to the connection and not to the file, so the side connection sets them
  // again. They come before the migration because foreign_keys has no effect inside a transaction;
  // secure_delete overwrites deleted content with zeros.
  if (auto r = db->exec("PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON; PRAGMA secure_delete = ON;"); !r)
    return fail(r.error());
  if (auto r = mls_storage::migrate(*db); !r) return std::unexpected(E2eError::storage(r.error().text()));
  if (auto r = db->exec(kSchema); !r) return fail(r.error());
  if (auto r = add_missing_columns(*db); !r) return fail(r.error());
  // The provider draws from OpenSSL's DRBG; refuse to run when it is not seeded.
  if (RAND_status() != 1) return std::unexpected(E2eError::Mls{"InsufficientRandomness"});
  const std::uint16_t suite = classic_suite ? kClassicSuite : kHybridSuite;
  auto cs = mls::CipherSuite::get(static_cast<mls::CipherSuiteId>(suite));
  if (!cs) return std::unexpected(E2eError::UnsupportedSuite{suite});
  return E2eStore{std::move(*db), *cs, classic_suite, 0};
}

E2eResult<E2eStore> open_e2e_side_connection(const std::filesystem::path& path,
                                             std::span<const std::uint8_t, 32> key, bool classic_suite,
                                             E2eStore& first) {
  // Without the create mode a missing file is an error here and not a new, empty database.
  auto db = sqlite::Database::open(path, sqlite::OpenMode::read_write);
  if (!db) return fail(db.error());
  if (auto r = db->set_busy_timeout(std::chrono::milliseconds(5000)); !r) return fail(r.error());
  if (auto r = db->apply_key(std::as_bytes(key)); !r) return fail(r.error());
  {
    auto check = db->prepare("SELECT count(*) FROM sqlite_master");
    // A wrong key comes back as a plain Sqlite error on this path, not as WrongDatabaseKey.
    if (!check) return fail(check.error());
    if (auto row = check->step(); !row) return fail(row.error());
  }
  if (auto r = db->exec("PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON; PRAGMA secure_delete = ON;"); !r)
    return fail(r.error());
  const std::uint16_t suite = classic_suite ? kClassicSuite : kHybridSuite;
  auto cs = mls::CipherSuite::get(static_cast<mls::CipherSuiteId>(suite));
  if (!cs) return std::unexpected(E2eError::UnsupportedSuite{suite});
  // Last step that changes anything, so an earlier failure leaves `first` as it was. A later side
  // connection finds the mutex and shares it. This writes to `first`, so no other thread may be
  // using that store during the call.
  if (!first.write_turns) first.write_turns = std::make_shared<std::timed_mutex>();
  return E2eStore{std::move(*db), *cs, classic_suite, 0, first.write_turns};
}

E2eResult<mls::Group> load_group(E2eStore& store, mls::BytesView group_id) {
  auto g = mls_storage::load_group(store.conn, group_id);
  if (!g) {
    // An absent group is kept apart from a failed read, so a caller can treat the two differently.
    if (g.error().kind == mls_storage::StorageError::Kind::unknown_group)
      return std::unexpected(E2eError::UnknownGroup{});
    return std::unexpected(E2eError::storage(g.error().text()));
  }
  return std::move(*g);
}

}  // namespace murmelo::e2e::identity
