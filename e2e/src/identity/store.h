// The engine's database e2e.db: one SQLCipher connection keyed with a raw 32-byte
// key, the MLS storage's tables and the engine's own, on the same connection.
//
// Threading: the store has no lock of its own; every caller holds the engine lock,
// so the one connection is used by one task at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>

#include "e2e_error/e2e_error.h"
#include "json/unix_time.h"
#include "mls/cipher_suite.h"
#include "mls/group.h"
#include "sqlite/database.h"

namespace murmelo::e2e::identity {

inline constexpr std::uint16_t kClassicSuite = 0x0001;
inline constexpr std::uint16_t kHybridSuite = 0x0010;

struct E2eStore {
  sqlite::Database conn;
  // The MLS crypto provider of this device's suite; its keys come from OpenSSL's
  // DRBG, seeded from the operating system (checked when the store opens).
  mls::CipherSuite crypto;
  bool classic_suite = true;
  // A fault for tests: this many next writes of group state fail as a full disk would
  // (groups::fail_next_group_writes).
  int group_write_faults = 0;
  // Shared with the process's other connection to the same file (open_e2e_side_connection):
  // their write transactions take turns on it. None: SQLite's own wait alone.
  std::shared_ptr<std::timed_mutex> write_turns{};

  [[nodiscard]] std::uint16_t suite() const { return classic_suite ? kClassicSuite : kHybridSuite; }
};

// Opens (creating) e2e.db, checks the key with the first read, sets the pragmas,
// migrates the MLS storage and creates the engine's tables. Only the first read
// reports WrongDatabaseKey (SQLITE_NOTADB); nothing is written before it. Any other
// failure is returned as it is and the file is kept.
E2eResult<E2eStore> open_e2e_database(const std::filesystem::path& path, std::span<const std::uint8_t, 32> key,
                                      bool classic_suite);

// A second connection to an e2e.db that open_e2e_database opened (and migrated) in
// this process as `first`: the key checked, the same pragmas, nothing created. For the
// few writes that must not wait for the engine lock. The two take turns for their write
// transactions on a lock they share, set on both here, instead of waiting for each
// other in SQLite's busy wait.
E2eResult<E2eStore> open_e2e_side_connection(const std::filesystem::path& path,
                                             std::span<const std::uint8_t, 32> key, bool classic_suite,
                                             E2eStore& first);

// The MLS group stored under the id; UnknownGroup when there is none.
E2eResult<mls::Group> load_group(E2eStore& store, mls::BytesView group_id);

using json::unix_now_ms;

// The error of a failed statement.
E2eError sqlite_error(const sqlite::Error& e);

// "BEGIN IMMEDIATE" on the store's connection, rolled back unless committed. The write
// lock is taken at the start: a transaction that read first and then wrote beside the
// engine's second connection would be refused at once ("database is locked") instead of
// waiting its turn.
E2eResult<sqlite::Transaction> begin_write(E2eStore& store);

}  // namespace murmelo::e2e::identity
