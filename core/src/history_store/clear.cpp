#include "history_store/clear.h"

#include "history_store/errors.h"
#include "history_store/files.h"
#include "logging/log.h"

#include <limits>

namespace murmelo::core {

namespace {

using Bodies = std::vector<std::vector<std::uint8_t>>;

LocalDbResult<void> sql_ok(const sqlite::Result<void>& r) {
  if (!r) return std::unexpected(local_sqlite_error(r.error()));
  return {};
}

template <class... Args>
LocalDbResult<sqlite::Statement> bound(sqlite::Database& db, std::string_view sql, const Args&... args) {
  auto st = db.prepare(sql);
  if (!st) return std::unexpected(local_sqlite_error(st.error()));
  if (auto b = st->bind_all(args...); !b) return std::unexpected(local_sqlite_error(b.error()));
  return std::move(*st);
}

LocalDbResult<void> collect_bodies(sqlite::Statement& st, Bodies& bodies) {
  for (;;) {
    auto more = st.step();
    if (!more) return std::unexpected(local_sqlite_error(more.error()));
    if (!*more) return {};
    auto blob = st.column_blob(0);
    const auto* p = reinterpret_cast<const std::uint8_t*>(blob.data());
    bodies.emplace_back(p, p + blob.size());
  }
}

LocalDbResult<void> clear_messages(sqlite::Database& db, const Uuid& chat, const std::vector<Uuid>& ids, Bodies& bodies) {
  for (const auto& id : ids) {
    const std::string text = id.to_string();
    auto select = bound(db, "SELECT body FROM e2e_message WHERE id = ?1 AND body IS NOT NULL", text);
    if (!select) return std::unexpected(select.error());
    if (auto r = collect_bodies(*select, bodies); !r) return r;
    // Only a row of this chat: an id of another chat is never touched from here.
    auto update = bound(db,
                        "UPDATE e2e_message SET body = NULL, search_key = '', deleted = 1, hidden = 1\n                  "
                        "WHERE id = ?1 AND conversation_id = ?2",
                        text, chat.to_string());
    if (!update) return std::unexpected(update.error());
    if (auto r = sql_ok(update->run()); !r) return r;
    if (db.changes() == 0) {
      auto tomb = bound(db,
                        "INSERT INTO e2e_message\n                    (id, conversation_id, seq, sender, created_at_ms, "
                        "body, deleted, hidden)\n                 VALUES (?1, ?2, 0, '', 0, NULL, 1, 1)\n                 ON "
                        "CONFLICT (id) DO NOTHING",
                        text, chat.to_string());
      if (!tomb) return std::unexpected(tomb.error());
      if (auto r = sql_ok(tomb->run()); !r) return r;
    }
  }
  return {};
}

LocalDbResult<void> clear_up_to(sqlite::Database& db, const Uuid& chat, std::int64_t seq, Bodies& bodies) {
  const std::string text = chat.to_string();
  auto mark = bound(db,
                    "INSERT INTO e2e_cleared (conversation_id, seq) VALUES (?1, ?2)\n             ON CONFLICT "
                    "(conversation_id) DO UPDATE SET seq = max(seq, excluded.seq)",
                    text, seq);
  if (!mark) return std::unexpected(mark.error());
  if (auto r = sql_ok(mark->run()); !r) return r;
  auto select = bound(db,
                      "SELECT body FROM e2e_message\n                  WHERE conversation_id = ?1 AND seq <= ?2 AND body IS "
                      "NOT NULL",
                      text, seq);
  if (!select) return std::unexpected(select.error());
  if (auto r = collect_bodies(*select, bodies); !r) return r;
  auto wiped = wipe_cleared_messages(db, chat, seq);
  if (!wiped) return std::unexpected(wiped.error());
  return {};
}

LocalDbResult<std::int64_t> lower_held_marks(sqlite::Database& db, std::span<const HeldChat> held, bool whole_list) {
  {
    auto flag = bound(db, "SELECT 1 FROM meta WHERE key = ?1", kRepairClearedForEverKey);
    if (!flag) return std::unexpected(flag.error());
    auto row = flag->step();
    if (!row) return std::unexpected(local_sqlite_error(row.error()));
    if (!*row) return 0;
  }
  std::int64_t lowered = 0;
  auto lower = bound(db,
                     "UPDATE e2e_cleared\n"
                     "   SET seq = max(?2, coalesce((SELECT max(seq) FROM e2e_message WHERE conversation_id = ?1), 0))\n"
                     " WHERE conversation_id = ?1 AND seq = ?3");
  if (!lower) return std::unexpected(lower.error());
  for (const auto& chat : held) {
    if (auto r = sql_ok(lower->reset()); !r) return std::unexpected(r.error());
    if (auto b = lower->bind_all(chat.id.to_string(), chat.cleared_seq, std::numeric_limits<std::int64_t>::max()); !b)
      return std::unexpected(local_sqlite_error(b.error()));
    if (auto r = sql_ok(lower->run()); !r) return std::unexpected(r.error());
    lowered += db.changes();
  }
  if (whole_list) {
    auto done = bound(db, "DELETE FROM meta WHERE key = ?1", kRepairClearedForEverKey);
    if (!done) return std::unexpected(done.error());
    if (auto r = sql_ok(done->run()); !r) return std::unexpected(r.error());
  }
  return lowered;
}

}  // namespace

LocalDbResult<std::int64_t> repair_cleared_for_ever(const HistoryAccount& account, std::span<const HeldChat> held,
                                                    bool whole_list) {
  std::int64_t lowered = 0;
  auto done = with_local_db(account, [&](sqlite::Database& db) -> LocalDbResult<void> {
    auto tx = sqlite::Transaction::begin(db, sqlite::Transaction::Kind::immediate);
    if (!tx) return std::unexpected(local_sqlite_error(tx.error()));
    auto r = lower_held_marks(db, held, whole_list);
    if (!r) return std::unexpected(r.error());  // the transaction rolls back when it goes
    lowered = *r;
    return sql_ok(tx->commit());
  });
  if (!done) return std::unexpected(std::move(done.error()).with_context("while repairing the marks kept for ever"));
  return lowered;
}

void repair_cleared_for_ever(SessionCore& session, std::span<const HeldChat> held, bool whole_list) {
  auto account = history_account(session);
  if (!account) return;
  auto lowered = repair_cleared_for_ever(*account, held, whole_list);
  if (!lowered)
    logging::logger(kE2eTarget)->warn("the marks that kept held chats' messages out stay error={}", lowered.error().text());
  else if (*lowered > 0)
    logging::logger(kE2eTarget)->info("held chats marked cleared for ever store their messages again count={}", *lowered);
}

LocalDbResult<std::int64_t> wipe_cleared_messages(sqlite::Database& db, const Uuid& conversation_id, std::int64_t seq) {
  auto st = bound(db,
                  "UPDATE e2e_message SET body = NULL, search_key = '', deleted = 1, hidden = 1\n              WHERE "
                  "conversation_id = ?1 AND seq <= ?2",
                  conversation_id.to_string(), seq);
  if (!st) return std::unexpected(st.error());
  if (auto r = sql_ok(st->run()); !r) return std::unexpected(r.error());
  return db.changes();
}

void clear_local_history(const HistoryAccount& account, const Uuid& conversation_id, const LocalClearScope& scope) {
  const bool messages = std::holds_alternative<std::vector<Uuid>>(scope.what);
  Bodies bodies;
  auto done = with_local_db(account, [&](sqlite::Database& db) -> LocalDbResult<void> {
    auto tx = sqlite::Transaction::begin(db);
    if (!tx) return std::unexpected(local_sqlite_error(tx.error()));
    LocalDbResult<void> r = messages ? clear_messages(db, conversation_id, std::get<std::vector<Uuid>>(scope.what), bodies)
                                     : clear_up_to(db, conversation_id, std::get<std::int64_t>(scope.what), bodies);
    if (!r) return r;  // the transaction rolls back when it goes
    return sql_ok(tx->commit());
  });
  if (!done) {
    logging::logger(kE2eTarget)->warn("{} error={}", messages ? "messages deleted for me stayed on this computer" : "a cleared chat's messages stayed on this computer",
                 done.error().text());
    return;
  }
  if (!bodies.empty()) delete_message_files(account.data_folder, account.account.user, bodies);
}

void clear_local_history(SessionCore& session, const Uuid& conversation_id, const LocalClearScope& scope) {
  auto account = history_account(session);
  if (!account) return;
  clear_local_history(*account, conversation_id, scope);
}

}  // namespace murmelo::core
