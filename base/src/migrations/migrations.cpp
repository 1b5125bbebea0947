/*
 * Brings a SQLite schema up to the last step it is given. `apply` opens a savepoint; `run` then
 * reads the version reached, refuses one out of range, and executes each later step, recording its
 * version straight after. The savepoint also covers the creation of the version table, so a failed
 * or refused run leaves the database as it was.
 */
#include "migrations/migrations.h"

#include <sqlite3.h>

#include "json/unix_time.h"

namespace murmelo::migrations {
namespace {

std::unexpected<Error> fail(sqlite::Error e) { return std::unexpected(Error{false, std::move(e)}); }

std::expected<std::int64_t, Error> reached(sqlite::Database& db, const VersionMark& mark) {
  std::string query = "PRAGMA user_version";
  if (mark.kind == VersionMark::Kind::table) {
    if (auto c = db.exec("CREATE TABLE IF NOT EXISTS " + mark.table +
                         "(version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL) STRICT;");
        !c) {
      return fail(c.error());
    }
    // An empty table has no max, so coalesce makes it 0, the same start a new database has in
    // user_version.
    query = "SELECT coalesce(max(version), 0) FROM " + mark.table;
  }
  auto stmt = db.prepare(query);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  return *row ? stmt->column_int64(0) : 0;
}

std::expected<void, Error> record(sqlite::Database& db, const VersionMark& mark, int version) {
  if (mark.kind == VersionMark::Kind::user_version) {
    if (auto set = db.exec("PRAGMA user_version=" + std::to_string(version) + ";"); !set) return fail(set.error());
    return {};
  }
  auto stmt = db.prepare("INSERT INTO " + mark.table + "(version, applied_at) VALUES (?1, ?2)");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_all(std::int64_t{version}, json::unix_now_ms()); !b) return fail(b.error());
  if (auto r = stmt->run(); !r) return fail(r.error());
  return {};
}

std::expected<void, Error> run(sqlite::Database& db, std::span<const Step> steps, const VersionMark& mark) {
  auto version = reached(db, mark);
  if (!version) return std::unexpected(version.error());
  // The steps must be sorted by ascending version, as the last one sets the ceiling. With steps 1,
  // 2, 3 and a stored 2, only step 3 runs; a stored 4 is refused.
  const int last = steps.empty() ? 0 : steps.back().version;
  if (*version < 0 || *version > last)
    return std::unexpected(Error{true, sqlite::Error{SQLITE_CANTOPEN, "the database is from a newer version"}});
  for (const auto& step : steps) {
    if (step.version <= *version) continue;
    if (auto e = db.exec(step.sql); !e) return fail(e.error());
    if (auto r = record(db, mark, step.version); !r) return r;
  }
  return {};
}

}  // namespace

std::expected<void, Error> apply(sqlite::Database& db, std::span<const Step> steps, const VersionMark& mark) {
  if (auto s = db.exec("SAVEPOINT migrate;"); !s) return fail(s.error());
  auto done = run(db, steps, mark);
  // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE has to follow to close
  // it.
  if (!done) {
    (void)db.exec("ROLLBACK TO migrate;");
    (void)db.exec("RELEASE migrate;");
    return done;
  }
  if (auto r = db.exec("RELEASE migrate;"); !r) return fail(r.error());
  return {};
}

}  // namespace murmelo::migrations
