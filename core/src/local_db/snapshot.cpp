#include "local_db/snapshot.h"
#include "logging/log.h"

#include <string.h>

#include <limits>
#include <string_view>

namespace murmelo::core {

namespace {

constexpr std::string_view kTarget = "murmelo_core::local_store";

constexpr std::string_view kUpsert =
    "INSERT INTO snapshot (id, version, body) VALUES (1, ?1, ?2)\n"
    "        ON CONFLICT (id) DO UPDATE SET version = excluded.version, body = excluded.body";

// The stored body; wiped when it goes, since it holds the account's chats.
class BodyCopy {
 public:
  explicit BodyCopy(std::span<const std::byte> blob)
      : text_(reinterpret_cast<const char*>(blob.data()), blob.size()) {}
  BodyCopy(BodyCopy&& other) noexcept : text_(std::move(other.text_)) {}
  BodyCopy& operator=(BodyCopy&&) = delete;
  ~BodyCopy() {
    text_.resize(text_.capacity());
    explicit_bzero(text_.data(), text_.size());
  }
  std::string_view view() const { return text_; }

 private:
  std::string text_;
};

enum class RowOutcome { none, wrong_version };

// Reads the row under the held lock; a wrong version column deletes the row.
std::expected<BodyCopy, RowOutcome> read_row(sqlite::Database& db) {
  auto stmt = db.prepare("SELECT version, body FROM snapshot WHERE id = 1");
  if (!stmt) return std::unexpected(RowOutcome::none);
  auto row = stmt->step();
  if (!row || !*row) return std::unexpected(RowOutcome::none);
  if (stmt->column_type(0) != sqlite::ColumnType::integer) return std::unexpected(RowOutcome::none);
  const std::int64_t version = stmt->column_int64(0);
  if (version < 0 || version > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(RowOutcome::none);
  if (stmt->column_type(1) != sqlite::ColumnType::blob) return std::unexpected(RowOutcome::none);
  if (version != kSnapshotVersion) return std::unexpected(RowOutcome::wrong_version);
  return BodyCopy(stmt->column_blob(1));
}

void delete_row(sqlite::Database& db) {
  (void)db.exec("DELETE FROM snapshot");  // a failure only leaves a row the next load drops
}

}  // namespace

json::Result<Snapshot> read_snapshot_json(std::string_view body) {
  return json::read_text<Snapshot>(body, json::Rules::stored);
}

void write_snapshot_json(const Snapshot& snapshot, json::Writer& out) { json::write(out, snapshot); }

std::optional<Snapshot> load_snapshot(const std::filesystem::path& data_folder, LocalStore& store,
                                      const UserIdBytes& user_id, LocalKey local_key) {
  std::optional<BodyCopy> body;
  {
    auto guard = store.lock_local_db(data_folder, user_id, local_key);
    if (!guard) return std::nullopt;  // open_local_db logged its own message
    auto row = read_row(guard->connection());
    if (!row) {
      if (row.error() == RowOutcome::wrong_version) delete_row(guard->connection());
      return std::nullopt;
    }
    body.emplace(std::move(*row));
  }

  auto snapshot = read_snapshot_json(body->view());
  body.reset();
  if (snapshot && snapshot->version == kSnapshotVersion && snapshot->me.id.bytes() == user_id)
    return std::move(*snapshot);

  if (!snapshot)  // where and what kind only: the reason may quote the body's text
    logging::logger(kTarget)->info("local copy out of date; starting from the server reason={} at={}", json::to_string(snapshot.error().kind), snapshot.error().path);
  else
    logging::logger(kTarget)->info("local copy out of date; starting from the server");
  if (auto guard = store.lock_local_db(data_folder, user_id, local_key)) delete_row(guard->connection());
  return std::nullopt;
}

LocalDbResult<void> store_snapshot_row(const std::filesystem::path& data_folder, LocalStore& store,
                                       LocalKey local_key, const Snapshot& snapshot) {
  json::Writer body;
  write_snapshot_json(snapshot, body);
  auto result = [&]() -> LocalDbResult<void> {
    auto guard = store.lock_local_db(data_folder, snapshot.me.id.bytes(), local_key);
    if (!guard) return std::unexpected(std::move(guard.error()));
    auto to_error = [](const sqlite::Error& e) { return LocalDbError{LocalDbError::Sqlite{e.code, e.message}}; };
    auto stmt = guard->connection().prepare(kUpsert);
    if (!stmt) return std::unexpected(to_error(stmt.error()));
    const std::string& text = body.text();
    if (auto b = stmt->bind(1, std::int64_t{kSnapshotVersion}); !b) return std::unexpected(to_error(b.error()));
    if (auto b = stmt->bind(2, std::as_bytes(std::span(text.data(), text.size()))); !b)
      return std::unexpected(to_error(b.error()));
    if (auto ran = stmt->run(); !ran) return std::unexpected(to_error(ran.error()));
    return {};
  }();
  body.wipe();
  return result;
}

}  // namespace murmelo::core
