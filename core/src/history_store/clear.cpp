/*
 * Removes message content from the local history, for chosen messages or for a chat up to a seq,
 * and lowers clear marks that stand at the highest possible value. Cleared rows are not deleted:
 * they lose their body and search key and stay as hidden, deleted rows. The helpers work on an
 * open database and leave the transaction to the public functions, so an error passed up by the
 * VY_TRY macros undoes the whole operation. Bodies are collected before they are wiped, because
 * the files they name are deleted only after the commit.
 */
#include "history_store/clear.h"

#include "history_store/errors.h"
#include "history_store/files.h"
#include "logging/log.h"
#include "result/try.h"

#include <limits>

namespace murmelo::core {

namespace {

using Bodies = std::vector<std::vector<std::uint8_t>>;

LocalDbResult<void> sql_ok(sqlite::Result<void> r) { return local_result(std::move(r)); }

// Prepares a statement and binds `args` in order from ?1. With no arguments it only prepares,
// which lower_held_marks uses to bind anew for each chat.
template <class... Args>
LocalDbResult<sqlite::Statement> bound(sqlite::Database& db, std::string_view sql, const Args&... args) {
  VY_TRY(auto st, local_result(db.prepare(sql)));
  VY_TRY_VOID(local_result(st.bind_all(args...)));
  return st;
}

// Appends to `bodies` the first column of each remaining row. The bytes are copied because
// SQLite's column memory lasts only until the next step.
LocalDbResult<void> collect_bodies(sqlite::Statement& st, Bodies& bodies) {
  for (;;) {
    VY_TRY(const bool more, local_result(st.step()));
    if (!more) return {};
    auto blob = st.column_blob(0);
    const auto* p = reinterpret_cast<const std::uint8_t*>(blob.data());
    bodies.emplace_back(p, p + blob.size());
  }
}

LocalDbResult<void> clear_messages(sqlite::Database& db, const Uuid& chat, const std::vector<Uuid>& ids, Bodies& bodies) {
  for (const auto& id : ids) {
    const std::string text = id.to_string();
    VY_TRY(auto select, bound(db, "SELECT body FROM e2e_message WHERE id = ?1 AND body IS NOT NULL", text));
    VY_TRY_VOID(collect_bodies(select, bodies));
    // Only a row of this chat: an id of another chat is never touched from here.
    VY_TRY(auto update, bound(db,
                        "UPDATE e2e_message SET body = NULL, search_key = '', deleted = 1, hidden = 1\n                  "
                        "WHERE id = ?1 AND conversation_id = ?2",
                        text, chat.to_string()));
    VY_TRY_VOID(sql_ok(update.run()));
    // No row of this chat has the id, so a hidden, deleted row without a body is put in its place
    // and the id is taken should the message come later. SQLite counts matched rows, not altered
    // ones, so clearing the same message twice does not get here. If the id belongs to another
    // chat, the insert does nothing.
    if (db.changes() == 0) {
      VY_TRY(auto tomb, bound(db,
                        "INSERT INTO e2e_message\n                    (id, conversation_id, seq, sender, created_at_ms, "
                        "body, deleted, hidden)\n                 VALUES (?1, ?2, 0, '', 0, NULL, 1, 1)\n                 ON "
                        "CONFLICT (id) DO NOTHING",
                        text, chat.to_string()));
      VY_TRY_VOID(sql_ok(tomb.run()));
    }
  }
  return {};
}

LocalDbResult<void> clear_up_to(sqlite::Database& db, const Uuid& chat, std::int64_t seq, Bodies& bodies) {
  const std::string text = chat.to_string();
  // The mark only moves up here: with 40 stored, clearing up to 25 leaves 40, while the wipe below
  // still works up to 25.
  VY_TRY(auto mark, bound(db,
                    "INSERT INTO e2e_cleared (conversation_id, seq) VALUES (?1, ?2)\n             ON CONFLICT "
                    "(conversation_id) DO UPDATE SET seq = max(seq, excluded.seq)",
                    text, seq));
  VY_TRY_VOID(sql_ok(mark.run()));
  // Must run before the wipe, which sets these bodies to NULL.
  VY_TRY(auto select, bound(db,
                      "SELECT body FROM e2e_message\n                  WHERE conversation_id = ?1 AND seq <= ?2 AND body IS "
                      "NOT NULL",
                      text, seq));
  VY_TRY_VOID(collect_bodies(select, bodies));
  VY_TRY_VOID(wipe_cleared_messages(db, chat, seq));
  return {};
}

// Does nothing unless the repair flag is in `meta`. Only marks equal to the int64 maximum are
// lowered, to the larger of the chat's own cleared_seq and its highest stored seq: with
// cleared_seq 12 and rows up to 30 the mark becomes 30, and with no rows it becomes 12. Returns
// how many marks were changed.
LocalDbResult<std::int64_t> lower_held_marks(sqlite::Database& db, std::span<const HeldChat> held, bool whole_list) {
  {
    VY_TRY(auto flag, bound(db, "SELECT 1 FROM meta WHERE key = ?1", kRepairClearedForEverKey));
    VY_TRY(const bool row, local_result(flag.step()));
    if (!row) return 0;
  }
  std::int64_t lowered = 0;
  VY_TRY(auto lower, bound(db,
                     "UPDATE e2e_cleared\n"
                     "   SET seq = max(?2, coalesce((SELECT max(seq) FROM e2e_message WHERE conversation_id = ?1), 0))\n"
                     " WHERE conversation_id = ?1 AND seq = ?3"));
  for (const auto& chat : held) {
    // SQLite refuses new bindings on a statement that has run until it is reset; before the first
    // run the reset has no effect.
    VY_TRY_VOID(sql_ok(lower.reset()));
    VY_TRY_VOID(sql_ok(lower.bind_all(chat.id.to_string(), chat.cleared_seq, std::numeric_limits<std::int64_t>::max())));
    VY_TRY_VOID(sql_ok(lower.run()));
    lowered += db.changes();
  }
  // A partial list keeps the flag, so that a later call can still reach the chats not named in
  // this one.
  if (whole_list) {
    VY_TRY(auto done, bound(db, "DELETE FROM meta WHERE key = ?1", kRepairClearedForEverKey));
    VY_TRY_VOID(sql_ok(done.run()));
  }
  return lowered;
}

}  // namespace

LocalDbResult<std::int64_t> repair_cleared_for_ever(const HistoryAccount& account, std::span<const HeldChat> held,
                                                    bool whole_list) {
  std::int64_t lowered = 0;
  auto done = with_local_db(account, [&](sqlite::Database& db) -> LocalDbResult<void> {
    // Takes the write lock at the start, as the work reads the flag before it writes; a
    // transaction that began as a reader could fail when it came to write.
    VY_TRY(auto tx, local_result(sqlite::Transaction::begin(db, sqlite::Transaction::Kind::immediate)));
    VY_TRY(lowered, lower_held_marks(db, held, whole_list));  // the transaction rolls back when it goes
    return sql_ok(tx.commit());
  });
  // Returns on a failed transaction, so a count whose updates were rolled back is never reported.
  VY_TRY_VOID_CONTEXT("while repairing the marks kept for ever", std::move(done));
  return lowered;
}

// A failure is only logged. The flag's removal rolls back with the rest, so a later call can try
// again.
void repair_cleared_for_ever(SessionCore& session, std::span<const HeldChat> held, bool whole_list) {
  auto account = history_account(session);
  if (!account) return;
  auto lowered = repair_cleared_for_ever(*account, held, whole_list);
  if (!lowered)
    logging::logger(kE2eTarget)->warn("the marks that kept held chats' messages out stay error={}", lowered.error().text());
  else if (*lowered > 0)
    logging::logger(kE2eTarget)->info("held chats marked cleared for ever store their messages again count={}", *lowered);
}

// Opens no transaction of its own; clear_up_to calls it inside one. The count takes in rows that
// were wiped before, since the condition looks at the chat and seq only.
LocalDbResult<std::int64_t> wipe_cleared_messages(sqlite::Database& db, const Uuid& conversation_id, std::int64_t seq) {
  VY_TRY(auto st, bound(db,
                  "UPDATE e2e_message SET body = NULL, search_key = '', deleted = 1, hidden = 1\n              WHERE "
                  "conversation_id = ?1 AND seq <= ?2",
                  conversation_id.to_string(), seq));
  VY_TRY_VOID(sql_ok(st.run()));
  return db.changes();
}

void clear_local_history(const HistoryAccount& account, const Uuid& conversation_id, const LocalClearScope& scope) {
  const bool messages = std::holds_alternative<std::vector<Uuid>>(scope.what);
  Bodies bodies;
  auto done = with_local_db(account, [&](sqlite::Database& db) -> LocalDbResult<void> {
    // Both kinds of clear run in one transaction, so a failure halfway through a list of ids
    // leaves all of its messages as they were.
    VY_TRY(auto tx, local_result(sqlite::Transaction::begin(db)));
    // The transaction rolls back when it goes.
    VY_TRY_VOID(messages ? clear_messages(db, conversation_id, std::get<std::vector<Uuid>>(scope.what), bodies)
                         : clear_up_to(db, conversation_id, std::get<std::int64_t>(scope.what), bodies));
    return sql_ok(tx.commit());
  });
  if (!done) {
    logging::logger(kE2eTarget)->warn("{} error={}", messages ? "messages deleted for me stayed on this computer" : "a cleared chat's messages stayed on this computer",
                 done.error().text());
    // The files must stay as well: after the rollback the stored bodies still refer to them.
    return;
  }
  // Runs after the commit, from the copies in memory, as the rows no longer tell which files
  // belonged to them.
  if (!bodies.empty()) delete_message_files(account.data_folder, account.account.user, bodies);
}

void clear_local_history(SessionCore& session, const Uuid& conversation_id, const LocalClearScope& scope) {
  auto account = history_account(session);
  if (!account) return;
  clear_local_history(*account, conversation_id, scope);
}

}  // namespace murmelo::core
