#pragma once
// The local encrypted history moved to a newly linked computer: the page read of the
// export (newest first, 200 rows, by the row number n), the receiving side's 60-second
// wait for history before it reads the inbox again, the 180-second stall test, and
// the move's progress shown to the user.
//
// Threading: the progress and the deadline each sit behind their own blocking lock,
// never held together; a page read holds the store lock for one page.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "history_store/rows.h"

namespace murmelo::core {

inline constexpr std::int64_t kHistoryPageRows = 200;

// One row of the move: a LocalMessageRow plus its search key.
struct ExportedMessage {
  Uuid id;
  Uuid conversation_id;
  std::int64_t seq = 0;
  std::string sender;
  std::int64_t created_at_ms = 0;
  std::optional<std::vector<std::uint8_t>> body;
  bool deleted = false;
  std::int64_t changed_seq = 0;
  std::string search_key;
  friend bool operator==(const ExportedMessage&, const ExportedMessage&) = default;
};

struct HistoryPage {
  std::vector<std::pair<std::int64_t, ExportedMessage>> rows;  // (n, row), n descending
  // The cursor of the next page; none when this page was the last.
  std::optional<std::int64_t> next_before;
};

// The history-move part of the device-link state.
struct HistoryMoveState {
  struct Progress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    friend bool operator==(const Progress&, const Progress&) = default;
  };
  mutable std::mutex progress_mutex;
  Progress progress;
  mutable std::mutex deadline_mutex;
  std::optional<std::chrono::steady_clock::time_point> deadline;

  Progress read_progress() const {
    std::lock_guard lock(progress_mutex);
    return progress;
  }
  std::optional<std::chrono::steady_clock::time_point> read_deadline() const {
    std::lock_guard lock(deadline_mutex);
    return deadline;
  }
};

enum class HistoryWait { still_coming, stalled };

// The visible rows with n below `before` (the largest value for the first page),
// newest first; hidden rows and tombstones are left out.
LocalDbResult<HistoryPage> read_history_page(const HistoryAccount& account, std::int64_t before);
// Steps a running page statement once: (n, row) or none at its end.
LocalDbResult<std::optional<std::pair<std::int64_t, ExportedMessage>>> next_history_page_row(sqlite::Statement& statement);

// Waiting: a deadline 60 seconds ahead; not waiting: none.
void history_deadline(HistoryMoveState& state, bool waiting,
                      std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// Stalled after more than 180 seconds without progress.
HistoryWait history_stalled_check(std::chrono::steady_clock::time_point last,
                                  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
void set_history_progress(HistoryMoveState& state, std::uint64_t done, std::uint64_t total);

}  // namespace murmelo::core
