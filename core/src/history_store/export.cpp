/*
 * Reads the local history page by page for a move to another computer and keeps the receiving
 * side's deadline, stall test and progress. A caller starts with the largest cursor and passes
 * each page's next_before into the next read until none is returned.
 */
#include "history_store/export.h"
#include "logging/log.h"

#include <limits>

namespace murmelo::core {

namespace {
constexpr std::string_view kLinkTarget = "murmelo_core::e2e::link";
}

LocalDbResult<std::optional<std::pair<std::int64_t, ExportedMessage>>> next_history_page_row(sqlite::Statement& st) {
  auto more = st.step();
  if (!more) return std::unexpected(local_sqlite_error(more.error()));
  if (!*more) return std::optional<std::pair<std::int64_t, ExportedMessage>>{};
  auto row = read_local_row(st);
  if (!row) return std::unexpected(row.error());
  // read_local_row takes columns 0 to 7, so n and search_key, appended after them in the query,
  // are 8 and 9. Code 20 is SQLite's type mismatch.
  if (st.column_type(8) != sqlite::ColumnType::integer || st.column_type(9) != sqlite::ColumnType::text)
    return std::unexpected(LocalDbError{LocalDbError::Sqlite{20, "unexpected column type"}});
  ExportedMessage m{row->id,      row->conversation_id, row->seq,         std::move(row->sender), row->created_at_ms,
                 std::move(row->body), row->deleted, row->changed_seq, st.column_text(9)};
  return std::optional{std::pair{st.column_int64(8), std::move(m)}};
}

LocalDbResult<HistoryPage> read_history_page(const HistoryAccount& account, std::int64_t before) {
  HistoryPage page;
  auto done = with_local_db(account, [&](sqlite::Database& db) -> LocalDbResult<void> {
    auto st = db.prepare("SELECT " + std::string(kLocalRowColumns) +
                         ", n, search_key FROM e2e_message\n              WHERE n < ?1 AND hidden = 0 ORDER BY n DESC LIMIT ?2");
    if (!st) return std::unexpected(local_sqlite_error(st.error()));
    if (auto b = st->bind_all(before, kHistoryPageRows); !b) return std::unexpected(local_sqlite_error(b.error()));
    for (;;) {
      auto next = next_history_page_row(*st);
      if (!next) return std::unexpected(next.error());
      if (!*next) break;
      page.rows.push_back(std::move(**next));
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  // A full page may have more behind it. With exactly 400 rows, two full pages are followed by an
  // empty one without a cursor, which ends the walk.
  if (static_cast<std::int64_t>(page.rows.size()) == kHistoryPageRows) page.next_before = page.rows.back().first;
  return page;
}

void history_deadline(HistoryMoveState& state, bool waiting, std::chrono::steady_clock::time_point now) {
  std::optional<std::chrono::steady_clock::time_point> value;
  if (waiting) value = now + std::chrono::seconds(60);
  std::lock_guard lock(state.deadline_mutex);
  state.deadline = value;
}

HistoryWait history_stalled_check(std::chrono::steady_clock::time_point last, std::chrono::steady_clock::time_point now) {
  // A last-progress time later than now counts as zero elapsed. Exactly 180 seconds is still
  // coming.
  const auto elapsed = last > now ? std::chrono::steady_clock::duration::zero() : now - last;
  if (elapsed > std::chrono::seconds(180)) {
    logging::logger(kLinkTarget)->info("the history stopped coming");
    return HistoryWait::stalled;
  }
  return HistoryWait::still_coming;
}

void set_history_progress(HistoryMoveState& state, std::uint64_t done, std::uint64_t total) {
  // Both numbers change under one lock, so read_progress cannot pair a new done with an old total.
  std::lock_guard lock(state.progress_mutex);
  state.progress = {done, total};
}

}  // namespace murmelo::core
