#pragma once
// One schema-migration runner for every database of ours. Steps are append only: a
// released build's step is never changed. The version reached is kept either in
// PRAGMA user_version or in a table of applied steps, as each database always has.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "sqlite/database.h"

namespace murmelo::migrations {

struct Step {
  int version;
  std::string_view sql;
};

// Where a schema keeps the version it reached.
struct VersionMark {
  enum class Kind { user_version, table } kind = Kind::user_version;
  // For Kind::table: a table of our own (never outside input) with a row per step.
  std::string table;

  static VersionMark user_version() { return {}; }
  static VersionMark in_table(std::string name) { return {Kind::table, std::move(name)}; }
};

struct Error {
  // The database was written by a newer version (its version is above the last step,
  // or not a version at all); nothing was changed.
  bool newer = false;
  sqlite::Error sqlite;
};

// Applies the steps above the version the database has reached, in order, inside one
// savepoint: on any failure nothing of the run stays. It works inside a caller's
// transaction as well as outside one.
std::expected<void, Error> apply(sqlite::Database& db, std::span<const Step> steps, const VersionMark& mark);

}  // namespace murmelo::migrations
