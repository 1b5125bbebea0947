/*
 * Supplies device linking with a replaceable worker reset, a group lookup, and the row count, row
 * conversion and error mapping for the local message database.
 */
#include "device_link/hooks.h"

#include <atomic>

#include <spdlog/spdlog.h>

#include "calls/hooks.h"

namespace murmelo::core {

namespace {
// Atomic, so installing and calling may happen on different threads; a later install replaces the
// earlier one.
std::atomic<void (*)(ChatCore*)> installed_reset{nullptr};
}  // namespace

void install_e2e_worker_reset(void (*reset)(ChatCore*)) { installed_reset = reset; }

void reset_e2e_worker(ChatCore* chat) {
  // Loaded once into a local, so the pointer tested is the pointer called.
  if (auto reset = installed_reset.load(); reset && chat) reset(chat);
}

Task<std::optional<std::vector<std::pair<Uuid, Uuid>>>> chat_group_identities(const std::shared_ptr<EngineSlot>&,
                                                                              const Uuid&) {
  co_return std::nullopt;
}

bool chat_group_loads(OpenEngine& engine, const Uuid& chat) {
  auto group = group_for_chat(engine, chat);
  // A failed lookup and a chat without a group both give false.
  return group && group->has_value();
}

sqlite::Result<std::uint64_t> count_local_messages(sqlite::Database& db) {
  auto st = db.prepare("SELECT count(*) FROM e2e_message");
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  return static_cast<std::uint64_t>(st->column_int64(0));
}

std::optional<HistoryRow> next_history_page_row(const sqlite::Statement& st) {
  auto id = Uuid::parse(st.column_text(0));
  auto chat = Uuid::parse(st.column_text(1));
  // A row whose id or chat id is not a UUID gives none, before any other column is read.
  if (!id || !chat) return std::nullopt;
  HistoryRow row;
  row.message.id = *id;
  row.message.conversation_id = *chat;
  row.message.seq = st.column_int64(2);
  row.message.sender = st.column_text(3);
  row.message.created_at_ms = st.column_int64(4);
  // A null column leaves the body unset, which stays distinct from an empty blob, encoded as an
  // empty string.
  if (st.column_type(5) != sqlite::ColumnType::null) {
    const auto blob = st.column_blob(5);
    row.message.body = json::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()));
  }
  row.message.deleted = st.column_int64(6) != 0;
  row.message.changed_seq = st.column_int64(7);
  row.n = st.column_int64(8);
  row.message.search_key = st.column_text(9);
  return row;
}

ClientError e2e_local_error(std::string_view error) {
  // The detail goes to the log only; the returned error carries just the code.
  spdlog::warn("[murmelo_core::e2e] e2e local database error={}", error);
  return ClientError::code("e2e.local");
}

}  // namespace murmelo::core
