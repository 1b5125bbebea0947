#pragma once
// What device linking needs of work that other features own, each behind the one
// function that feature fills: the e2e worker's state (reset_e2e_worker), the members
// of a chat's group (chat_group_identities), whether a chat's group loads here
// (chat_group_loads), and the local encrypted history's count, export rows and
// failure mapping (count_local_messages, next_history_page_row, e2e_local_error).

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "client/core_client.h"
#include "device_link/moved.h"
#include "e2e_identity/hooks.h"
#include "local_db/local_db.h"
#include "sqlite/database.h"

namespace murmelo::core {

// Stop flag off, failed passes 0, call keys not current. The engine installs the reset
// once, before the core starts (it sits above device linking); until then nothing is reset.
void reset_e2e_worker(ChatCore* chat);
void install_e2e_worker_reset(void (*reset)(ChatCore*));

// The (user, device) pairs of the chat's group members; none when this computer has
// no group for the chat. Here: none, as no group membership is read yet.
Task<std::optional<std::vector<std::pair<Uuid, Uuid>>>> chat_group_identities(const std::shared_ptr<EngineSlot>& slot,
                                                                              const Uuid& chat);

// Whether the engine holds the chat's group and it loads.
bool chat_group_loads(OpenEngine& engine, const Uuid& chat);

// "SELECT count(*) FROM e2e_message": every row, hidden ones too.
sqlite::Result<std::uint64_t> count_local_messages(sqlite::Database& db);

// One row of the history export, and its row number n.
struct HistoryRow {
  MovedMessage message;
  std::int64_t n = 0;
};
// Reads the row at the statement's position (columns id, conversation_id, seq, sender,
// created_at_ms, body, deleted, changed_seq, n, search_key).
std::optional<HistoryRow> next_history_page_row(const sqlite::Statement& st);

// Logs "e2e local database" at warn level and gives "e2e.local".
ClientError e2e_local_error(std::string_view error);

}  // namespace murmelo::core
