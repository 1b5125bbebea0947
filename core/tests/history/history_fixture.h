/*
 * Builds a session with a local store in a temporary folder and a fixed account key, so tests can
 * run the history code against a real database. Tests write through the history functions using
 * account(), then read back with scalar() or text(), which open the same store through
 * with_local_db. Ids come from small numbers and are the same on every run, so a test can name a
 * row again without keeping its id.
 */
#pragma once
// A signed-in account's real state.db (SQLCipher) in a temporary folder, reached the
// way the history reaches it: the session's store and its key block.

#include <gtest/gtest.h>

#include <memory>

#include "history/rows.h"
#include "support/temp_dir.h"

namespace murmelo::core::testing {

// The kind fills the first byte and n the last four, high byte first; bytes 6 and 8 carry the
// version 4 and variant bits. test_uuid(0xe0, 1) is e0000000-0000-4000-8000-000000000001.
inline Uuid test_uuid(std::uint8_t kind, std::uint32_t n) {
  std::array<std::uint8_t, 16> b{};
  b[0] = kind;
  b[6] = 0x40;
  b[8] = 0x80;
  b[12] = static_cast<std::uint8_t>(n >> 24);
  b[13] = static_cast<std::uint8_t>(n >> 16);
  b[14] = static_cast<std::uint8_t>(n >> 8);
  b[15] = static_cast<std::uint8_t>(n);
  return Uuid(b);
}

inline std::string identity_of(const Uuid& user, std::uint32_t device = 1) {
  return "chat:" + user.to_string() + ":" + test_uuid(0xd0, device).to_string();
}

struct HistoryFixture : ::testing::Test {
  // Declared before the session, so it is destroyed after it and the folder outlives the store
  // that uses it.
  vy::testing::TempDir dir;
  SessionCore session;
  Uuid me = test_uuid(0xa0, 1);
  Uuid chat = test_uuid(0xc0, 1);

  HistoryFixture() {
    session.local_store = LocalFiles{dir.path(), std::make_shared<LocalStore>()};
    std::array<std::uint8_t, 32> key{};
    // The key bytes run from 7 to 38.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i + 7);
    session.account_keys.account = SessionAccount{me, KeyBytes(key)};
  }

  // Relies on the store and the account key set in the constructor.
  HistoryAccount account() { return *history_account(session); }

  // Runs SQL on the open state.db; the first column of the first row, or -1.
  std::int64_t scalar(const std::string& sql) {
    std::int64_t out = -1;
    auto done = with_local_db(account(), [&](sqlite::Database& db) -> LocalDbResult<void> {
      auto st = db.prepare(sql);
      if (!st) return std::unexpected(local_sqlite_error(st.error()));
      auto row = st->step();
      if (row && *row) out = st->column_int64(0);
      return {};
    });
    EXPECT_TRUE(done.has_value());
    return out;
  }
  // Without a row the answer is empty, so comparing with a non-empty text also proves that the row
  // exists.
  std::string text(const std::string& sql) {
    std::string out;
    auto done = with_local_db(account(), [&](sqlite::Database& db) -> LocalDbResult<void> {
      auto st = db.prepare(sql);
      if (!st) return std::unexpected(local_sqlite_error(st.error()));
      auto row = st->step();
      if (row && *row) out = st->column_text(0);
      return {};
    });
    EXPECT_TRUE(done.has_value());
    return out;
  }

  // seq also sets the time: seq 5 gives 5000 ms. n only picks the id, so two messages need
  // different n.
  NewLocalMessage new_message(std::uint32_t n, std::int64_t seq, std::string key = "hello",
                              std::string body = R"({"text":"hello"})") {
    return NewLocalMessage{test_uuid(0xe0, n), chat, seq, identity_of(me), 1000 * seq, std::move(body),
                           std::move(key), seq};
  }
};

}  // namespace murmelo::core::testing
