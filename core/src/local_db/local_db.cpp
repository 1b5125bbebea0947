#include "local_db/local_db.h"
#include "files/private_dirs.h"
#include "json/uuid.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "local_db/set_aside_folder.h"
#include "logging/log.h"
#include "migrations/migrations.h"

namespace murmelo::core {

namespace {

constexpr std::string_view kTarget = "murmelo_core::local_db";
// Domain-separation labels of the database key and of its key id.
constexpr std::string_view kDbKeyLabel = "vy state-db key v1.0";
constexpr std::string_view kKeyIdLabel = "vy state-db key-ident v1";
static_assert(kDbKeyLabel.size() == 20 && kKeyIdLabel.size() == 24);

constexpr std::string_view kNewerVersion = "the local database is from a newer version of Vy";

// SHA-256 over label || 0x00 || parts...; the input buffer is wiped afterwards.
template <class... Parts>
std::array<std::byte, 32> labelled_digest(std::string_view label, const Parts&... parts) {
  std::array<unsigned char, 128> input{};
  std::size_t at = 0;
  auto put = [&](const void* data, std::size_t size) {
    std::memcpy(input.data() + at, data, size);
    at += size;
  };
  put(label.data(), label.size());
  input[at++] = 0;
  (put(std::data(parts), std::size(parts) * sizeof(*std::data(parts))), ...);
  std::array<std::byte, 32> out{};
  unsigned int out_len = 0;
  EVP_Digest(input.data(), at, reinterpret_cast<unsigned char*>(out.data()), &out_len,
             EVP_sha256(), nullptr);
  OPENSSL_cleanse(input.data(), input.size());
  return out;
}

LocalDbError io_error(std::error_code ec) { return LocalDbError{LocalDbError::Io{ec}}; }

// What went wrong between opening the connection and the owner check.
struct OpenFailure {
  enum class Kind { other_account, error } kind = Kind::error;
  sqlite::Error error;
};

std::expected<void, OpenFailure> fail(sqlite::Error e) {
  return std::unexpected(OpenFailure{OpenFailure::Kind::error, std::move(e)});
}

std::expected<void, OpenFailure> check_key_and_owner(sqlite::Database& db,
                                                     const UserIdBytes& user_id) {
  {
    auto probe = db.prepare("SELECT count(*) FROM sqlite_master");
    if (!probe) return fail(probe.error());
    if (auto row = probe->step(); !row) return fail(row.error());
  }
  if (auto set = db.set_busy_timeout(std::chrono::milliseconds(5000)); !set) return fail(set.error());
  // A rollback journal synced at every commit, so a finished save survives a crash or a
  // power cut; deleted content is overwritten, not left in free pages.
  if (auto pragmas = db.exec("PRAGMA journal_mode = DELETE;PRAGMA synchronous = FULL;"
                             "PRAGMA secure_delete = ON;");
      !pragmas)
    return fail(pragmas.error());
  if (auto migrated = migrate_local_db(db); !migrated) return fail(migrated.error());

  auto owner = db.prepare("SELECT value FROM meta WHERE key = 'user'");
  if (!owner) return fail(owner.error());
  auto row = owner->step();
  if (!row) return fail(row.error());
  const auto id_bytes = std::as_bytes(std::span(user_id));
  if (!*row) {
    auto insert = db.prepare("INSERT INTO meta (key, value) VALUES ('user', ?1)");
    if (!insert) return fail(insert.error());
    if (auto bound = insert->bind(1, id_bytes); !bound) return fail(bound.error());
    if (auto ran = insert->run(); !ran) return fail(ran.error());
    return {};
  }
  const auto stored = owner->column_blob(0);
  const bool same = owner->column_type(0) == sqlite::ColumnType::blob &&
                    std::ranges::equal(stored, id_bytes);
  if (!same) return std::unexpected(OpenFailure{OpenFailure::Kind::other_account, {}});
  return {};
}

constexpr std::string_view kMigration1 = R"sql(
CREATE TABLE meta (key TEXT PRIMARY KEY, value BLOB NOT NULL);
CREATE TABLE snapshot (id INTEGER PRIMARY KEY CHECK (id = 1), version INTEGER NOT NULL, body BLOB NOT NULL);
CREATE TABLE e2e_message (
  n INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  conversation_id TEXT NOT NULL,
  seq INTEGER NOT NULL,
  sender TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL,
  body BLOB,
  search_key TEXT NOT NULL DEFAULT '',
  changed_seq INTEGER NOT NULL DEFAULT 0,
  deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX e2e_message_timeline ON e2e_message (conversation_id, seq);
CREATE VIRTUAL TABLE e2e_message_fts USING fts5(
  search_key, content = 'e2e_message', content_rowid = 'n',
  tokenize = 'unicode61 remove_diacritics 0');
INSERT INTO e2e_message_fts (e2e_message_fts, rank) VALUES ('secure-delete', 1);
CREATE TRIGGER e2e_message_ai AFTER INSERT ON e2e_message BEGIN
  INSERT INTO e2e_message_fts (rowid, search_key) VALUES (new.n, new.search_key);
END;
CREATE TRIGGER e2e_message_ad AFTER DELETE ON e2e_message BEGIN
  INSERT INTO e2e_message_fts (e2e_message_fts, rowid, search_key) VALUES ('delete', old.n, old.search_key);
END;
CREATE TRIGGER e2e_message_au AFTER UPDATE OF search_key ON e2e_message BEGIN
  INSERT INTO e2e_message_fts (e2e_message_fts, rowid, search_key) VALUES ('delete', old.n, old.search_key);
  INSERT INTO e2e_message_fts (rowid, search_key) VALUES (new.n, new.search_key);
END;
)sql";

constexpr std::string_view kMigration2 = R"sql(
ALTER TABLE e2e_message ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0;
CREATE TABLE e2e_cleared (conversation_id TEXT PRIMARY KEY, seq INTEGER NOT NULL);
)sql";

// Whether the row ids of the history follow its time order, so that a search can take
// the newest hits straight from the full-text index. Over the rows stored live (a
// tombstone never matches): unordered_n is the highest n of a row that does not come
// after every earlier row by (created_at_ms, seq); every row above it is newer than
// all rows below it. The initial value covers the rows already stored.
constexpr std::string_view kMigration3 = R"sql(
CREATE TABLE e2e_message_order (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  last_n INTEGER NOT NULL,
  newest_ms INTEGER,
  newest_seq INTEGER,
  unordered_n INTEGER NOT NULL
);
INSERT INTO e2e_message_order (id, last_n, newest_ms, newest_seq, unordered_n)
SELECT 1,
  coalesce((SELECT max(n) FROM e2e_message WHERE deleted = 0), 0),
  (SELECT created_at_ms FROM e2e_message WHERE deleted = 0 ORDER BY created_at_ms DESC, seq DESC LIMIT 1),
  (SELECT seq FROM e2e_message WHERE deleted = 0 ORDER BY created_at_ms DESC, seq DESC LIMIT 1),
  coalesce((SELECT max(n) FROM (
    SELECT n, created_at_ms AS ms, seq,
      max(created_at_ms) OVER (ORDER BY n ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS before_ms,
      max(seq) OVER (PARTITION BY created_at_ms ORDER BY n ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS before_seq
    FROM e2e_message WHERE deleted = 0)
   WHERE before_ms > ms OR before_seq >= seq), 0);
CREATE TRIGGER e2e_message_order_ai AFTER INSERT ON e2e_message WHEN new.deleted = 0 BEGIN
  UPDATE e2e_message_order SET unordered_n = max(unordered_n, new.n, CASE WHEN new.n <= last_n THEN last_n ELSE 0 END)
   WHERE new.n <= last_n OR (newest_ms IS NOT NULL AND
         (new.created_at_ms < newest_ms OR (new.created_at_ms = newest_ms AND new.seq <= newest_seq)));
  UPDATE e2e_message_order SET newest_ms = new.created_at_ms, newest_seq = new.seq
   WHERE newest_ms IS NULL OR new.created_at_ms > newest_ms OR (new.created_at_ms = newest_ms AND new.seq > newest_seq);
  UPDATE e2e_message_order SET last_n = new.n WHERE new.n > last_n;
END;
)sql";

// The snapshot in parts, so that a save rewrites only what changed: a head row (the
// account, the order of the three lists, the scalars) and one row per chat-list entry,
// per chat's details and per timeline. A snapshot row of the older layout stays in
// `snapshot` until the first save of the new one, and is read whole until then.
constexpr std::string_view kMigration4 = R"sql(
CREATE TABLE snapshot_head (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  version INTEGER NOT NULL,
  me BLOB NOT NULL,
  conversations BLOB NOT NULL,
  details BLOB NOT NULL,
  timelines BLOB NOT NULL,
  checked_at INTEGER NOT NULL,
  max_offline_secs INTEGER NOT NULL,
  read_receipts INTEGER NOT NULL
);
CREATE TABLE snapshot_part (
  list INTEGER NOT NULL,
  conversation_id BLOB NOT NULL,
  copy INTEGER NOT NULL,
  digest BLOB NOT NULL,
  body BLOB NOT NULL,
  PRIMARY KEY (list, conversation_id, copy)
);
)sql";

// Which stored messages hold files, so that a search counts its files and media from
// the full-text match and this small table instead of reading every match's content: a
// row per live message with files, whether one of them is a picture or a video, and
// whether it is a voice note. The triggers keep it as the content changes; the rows
// already stored get theirs here. The content is written compactly with its text first,
// so its top-level keys show as `,"files":[` and `,"voice":true` (a string value cannot
// hold them, as its quotes are escaped); only a files message is parsed, for its types,
// and content that is no JSON has no picture.
#define VY_HAS_FILES(b) "instr(" b ", X'2c2266696c6573223a5b') > 0"
#define VY_IS_VOICE(b) "instr(" b ", X'2c22766f696365223a74727565') > 0"
#define VY_HAS_MEDIA(b)                                                                              \
  "CASE WHEN json_valid(CAST(" b " AS TEXT)) THEN EXISTS (SELECT 1 FROM json_each(CAST(" b           \
  " AS TEXT), '$.files') WHERE substr(json_extract(value, '$.mime'), 1, 6) IN ('image/', 'video/')) " \
  "ELSE 0 END"
#define VY_FILES_ROW(r) \
  "SELECT " r ".n, " VY_HAS_MEDIA(r ".body") ", " VY_IS_VOICE(r ".body") " WHERE " r ".deleted = 0 AND " VY_HAS_FILES(r ".body")
constexpr std::string_view kMigration5 =
    "CREATE TABLE e2e_message_files (\n"
    "  n INTEGER PRIMARY KEY,\n"
    "  media INTEGER NOT NULL,\n"
    "  voice INTEGER NOT NULL\n"
    ");\n"
    "INSERT INTO e2e_message_files (n, media, voice)\n"
    "SELECT n, " VY_HAS_MEDIA("body") ", " VY_IS_VOICE("body") " FROM e2e_message\n"
    " WHERE deleted = 0 AND " VY_HAS_FILES("body") ";\n"
    "CREATE TRIGGER e2e_message_files_ai AFTER INSERT ON e2e_message BEGIN\n"
    "  INSERT INTO e2e_message_files (n, media, voice) " VY_FILES_ROW("new") ";\n"
    "END;\n"
    "CREATE TRIGGER e2e_message_files_au AFTER UPDATE OF n, body, deleted ON e2e_message BEGIN\n"
    "  DELETE FROM e2e_message_files WHERE n = old.n;\n"
    "  INSERT INTO e2e_message_files (n, media, voice) " VY_FILES_ROW("new") ";\n"
    "END;\n"
    "CREATE TRIGGER e2e_message_files_ad AFTER DELETE ON e2e_message BEGIN\n"
    "  DELETE FROM e2e_message_files WHERE n = old.n;\n"
    "END;\n";
#undef VY_FILES_ROW
#undef VY_HAS_MEDIA
#undef VY_IS_VOICE
#undef VY_HAS_FILES

// The table of messages with files in blocks of 1,024 row ids, so that a search counts
// the files and media among its matches from a few rows read in one go rather than a
// lookup per match: a row per block holding a message with files, its marks one number
// each, (n & 1023) * 2 + media, between commas (",4,11,"), in no set order. The
// triggers keep it as the table of messages with files changes; the commas keep a
// removed mark from taking part of another with it.
#define VY_MARK(r) "(((" r ".n & 1023) << 1) | (" r ".media != 0))"
constexpr std::string_view kMigration6 =
    "CREATE TABLE e2e_message_files_block (\n"
    "  block INTEGER PRIMARY KEY,\n"
    "  marks TEXT NOT NULL\n"
    ");\n"
    "INSERT INTO e2e_message_files_block (block, marks)\n"
    "SELECT n >> 10, ',' || group_concat(" VY_MARK("x") ", ',') || ','\n"
    "  FROM e2e_message_files x GROUP BY n >> 10;\n"
    "CREATE TRIGGER e2e_message_files_block_ai AFTER INSERT ON e2e_message_files BEGIN\n"
    "  INSERT INTO e2e_message_files_block (block, marks) VALUES (new.n >> 10, ',' || " VY_MARK("new") " || ',')\n"
    "  ON CONFLICT (block) DO UPDATE SET marks = marks || " VY_MARK("new") " || ',';\n"
    "END;\n"
    "CREATE TRIGGER e2e_message_files_block_ad AFTER DELETE ON e2e_message_files BEGIN\n"
    "  UPDATE e2e_message_files_block SET marks = replace(marks, ',' || " VY_MARK("old") " || ',', ',')\n"
    "   WHERE block = old.n >> 10;\n"
    "  DELETE FROM e2e_message_files_block WHERE block = old.n >> 10 AND marks = ',';\n"
    "END;\n"
    "CREATE TRIGGER e2e_message_files_block_au AFTER UPDATE ON e2e_message_files BEGIN\n"
    "  UPDATE e2e_message_files_block SET marks = replace(marks, ',' || " VY_MARK("old") " || ',', ',')\n"
    "   WHERE block = old.n >> 10;\n"
    "  DELETE FROM e2e_message_files_block WHERE block = old.n >> 10 AND marks = ',';\n"
    "  INSERT INTO e2e_message_files_block (block, marks) VALUES (new.n >> 10, ',' || " VY_MARK("new") " || ',')\n"
    "  ON CONFLICT (block) DO UPDATE SET marks = marks || " VY_MARK("new") " || ',';\n"
    "END;\n";
#undef VY_MARK

// The file sends not yet accepted by the service, kept from the moment they are made so
// that one cut off by the program's end shows again as not sent: a row per send (its
// chat, its caption and options as JSON, the order it was made in) and a row per file
// (what the recipient is told of it as JSON, and where its bytes are: the picked file's
// path, or the bytes themselves when they were only in memory).
constexpr std::string_view kMigration7 = R"sql(
CREATE TABLE kept_file_send (
  n INTEGER PRIMARY KEY,
  client_msg_id TEXT NOT NULL UNIQUE,
  conversation_id TEXT NOT NULL,
  message BLOB NOT NULL
) STRICT;
CREATE TABLE kept_file_send_file (
  client_msg_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  meta BLOB NOT NULL,
  path TEXT,
  bytes BLOB,
  PRIMARY KEY (client_msg_id, position)
) STRICT;
)sql";

// An earlier build marked a chat cleared for ever when the account was only taken out
// of it or missed it in a list answer, and so dropped all it read there afterwards. A
// file holding such a mark is flagged here for the one repair of the marks of the chats
// the next whole chat-list answer holds (history_store/clear.h); a file without one has
// nothing to repair.
constexpr std::string_view kMigration8 = R"sql(
INSERT INTO meta (key, value)
SELECT 'repair_cleared_for_ever', X'01'
 WHERE EXISTS (SELECT 1 FROM e2e_cleared WHERE seq = 9223372036854775807)
ON CONFLICT (key) DO NOTHING;
)sql";

// Append only: a released build's step is never changed.
constexpr migrations::Step kMigrations[] = {{1, kMigration1}, {2, kMigration2}, {3, kMigration3}, {4, kMigration4},
                                            {5, kMigration5}, {6, kMigration6}, {7, kMigration7}, {8, kMigration8}};
static_assert(std::size(kMigrations) == kLocalDbVersion);

}  // namespace

std::string user_folder_name(const UserIdBytes& id) { return json::Uuid(id).to_string(); }

std::string LocalDbError::text() const {
  if (std::holds_alternative<Deleted>(kind))
    return "the local database was unreadable and has been deleted";
  if (const auto* e = std::get_if<Sqlite>(&kind)) {
    if (!e->message.empty()) return "local database: " + e->message;
    return std::string("local database: ") + sqlite3_errstr(e->code);
  }
  return "local database: " + std::get<Io>(kind).error.message();
}

LocalDbError LocalDbError::with_context(std::string_view doing) && {
  if (auto* e = std::get_if<Sqlite>(&kind))
    e->message = std::string(doing) + ": " + (e->message.empty() ? std::string(sqlite3_errstr(e->code)) : e->message);
  return std::move(*this);
}

LocalDbError local_sqlite_error(const sqlite::Error& error) {
  return LocalDbError{LocalDbError::Sqlite{error.code, error.message}};
}

std::filesystem::path local_db_path(const std::filesystem::path& data_folder,
                                    const UserIdBytes& user_id) {
  return data_folder / user_folder_name(user_id) / "state.db";
}

std::filesystem::path legacy_local_copy_path(const std::filesystem::path& data_folder,
                                             const UserIdBytes& user_id) {
  return data_folder / user_folder_name(user_id) / "state.vyc";
}

KeyId local_db_key_id(LocalKey local_key) { return labelled_digest(kKeyIdLabel, local_key); }

sqlite::Result<void> migrate_local_db(sqlite::Database& db) {
  auto done = migrations::apply(db, kMigrations, migrations::VersionMark::user_version());
  if (done) return {};
  if (done.error().newer) return std::unexpected(sqlite::Error{SQLITE_CANTOPEN, std::string(kNewerVersion)});
  return std::unexpected(std::move(done.error().sqlite));
}

std::error_code delete_db_files(const std::filesystem::path& path) {
  std::error_code first;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    std::filesystem::path file = path;
    file += suffix;
    std::error_code ec;
    std::filesystem::remove(file, ec);  // false without error when absent
    if (ec && !first) first = ec;
  }
  // The unsent sends' bytes (kUnsentBytesPrefix, local_db/unsent_bytes.h, for state.db), whose keys were in the database.
  std::error_code ec;
  const std::string prefix = path.filename().string() + "-unsent-";
  for (std::filesystem::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(prefix)) continue;
    std::error_code removed;
    std::filesystem::remove(it->path(), removed);
    if (removed && !first) first = removed;
  }
  return first;
}

LocalDbResult<LocalDb> open_local_db(const std::filesystem::path& path,
                                     const UserIdBytes& user_id, LocalKey local_key) {
  std::error_code ec;
  if (path.has_parent_path()) {
    files::create_private_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(io_error(ec));
  }
  // Create the file without truncating it; the connection below never creates it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(io_error(std::error_code(errno, std::generic_category())));
  ::close(fd);

  auto outcome = [&]() -> std::expected<sqlite::Database, OpenFailure> {
    auto db = sqlite::Database::open(path, sqlite::OpenMode::read_write);
    if (!db) return std::unexpected(OpenFailure{OpenFailure::Kind::error, db.error()});
    if (auto set = db->set_busy_timeout(std::chrono::milliseconds(5000)); !set)
      return std::unexpected(OpenFailure{OpenFailure::Kind::error, set.error()});
    auto db_key = labelled_digest(kDbKeyLabel, local_key, user_id);
    auto keyed = db->apply_key(db_key);
    OPENSSL_cleanse(db_key.data(), db_key.size());
    if (!keyed) return std::unexpected(OpenFailure{OpenFailure::Kind::error, keyed.error()});
    if (auto checked = check_key_and_owner(*db, user_id); !checked)
      return std::unexpected(checked.error());
    return std::move(*db);
  }();  // the connection of a failed open is closed here, before its files move

  if (outcome) return LocalDb{local_db_key_id(local_key), user_id, std::move(*outcome)};

  const OpenFailure& failure = outcome.error();
  const bool other_account = failure.kind == OpenFailure::Kind::other_account;
  // Only a definite "not a database / wrong key" answer (or another owner's stamp)
  // replaces the file; damage or transient errors (BUSY, IOERR, CORRUPT) leave it in
  // place. Even then it is moved aside, never deleted: its key may sit in a keyring
  // that is not running now, and the decrypted history in it cannot be fetched again.
  if (!other_account && failure.error.primary() != SQLITE_NOTADB)
    return std::unexpected(local_sqlite_error(failure.error));
  auto aside = set_db_files_aside(path);
  if (!aside) {
    logging::logger(kTarget)->warn("could not set the unreadable local database aside; it stays in place error={}",
                                   aside.error().message());
    return std::unexpected(io_error(aside.error()));
  }
  if (other_account)
    logging::logger(kTarget)->info("local database belongs to another account; its files were set aside in {}",
                                   aside->string());
  else
    logging::logger(kTarget)->info("local database unreadable; starting a new one; its files were set aside in {}",
                                   aside->string());
  return std::unexpected(LocalDbError{LocalDbError::Deleted{}});
}

}  // namespace murmelo::core
