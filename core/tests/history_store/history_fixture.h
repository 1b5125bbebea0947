#pragma once
// A signed-in account's real state.db (SQLCipher) in a temporary folder, reached the
// way the history reaches it: the session's store and its key block.

#include <gtest/gtest.h>

#include <memory>

#include "../local_db/sample_chats.h"
#include "history_store/rows.h"
#include "support/temp_dir.h"

namespace murmelo::core::testing {

// A UUID whose first byte tells what it names and whose last four bytes count.
inline Uuid test_uuid(std::uint8_t kind, std::uint32_t n) { return uuid_n(kind, n); }

inline std::string identity_of(const Uuid& user, std::uint32_t device = 1) {
  return "chat:" + user.to_string() + ":" + test_uuid(0xd0, device).to_string();
}

struct HistoryFixture : ::testing::Test {
  vy::testing::TempDir dir;
  SessionCore session;
  Uuid me = test_uuid(0xa0, 1);
  Uuid chat = test_uuid(0xc0, 1);

  HistoryFixture() {
    session.local_store = LocalFiles{dir.path(), std::make_shared<LocalStore>()};
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i + 7);
    session.account_keys.account = SessionAccount{me, KeyBytes(key)};
  }

  HistoryAccount account() { return *history_account(session); }

  // Runs SQL on the open state.db and reads the first column of its first row.
  template <class T>
  T first_column(const std::string& sql, T none) {
    T out = none;
    auto done = with_local_db(account(), [&](sqlite::Database& db) -> LocalDbResult<void> {
      auto st = db.prepare(sql);
      if (!st) return std::unexpected(local_sqlite_error(st.error()));
      auto row = st->step();
      if (row && *row) {
        if constexpr (std::is_same_v<T, std::string>)
          out = st->column_text(0);
        else
          out = st->column_int64(0);
      }
      return {};
    });
    EXPECT_TRUE(done.has_value());
    return out;
  }
  std::int64_t scalar(const std::string& sql) { return first_column<std::int64_t>(sql, -1); }
  std::string text(const std::string& sql) { return first_column<std::string>(sql, ""); }

  NewLocalMessage new_message(std::uint32_t n, std::int64_t seq, std::string key = "hello",
                              std::string body = R"({"text":"hello"})") {
    return NewLocalMessage{test_uuid(0xe0, n), chat, seq, identity_of(me), 1000 * seq, std::move(body),
                           std::move(key), seq};
  }
};

}  // namespace murmelo::core::testing
