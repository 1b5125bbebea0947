/*
 * Keeps the drafts of encrypted chats in the account's local database and reads them back.
 * chat_keep_draft applies the same pair of encryption checks as chat_save_draft with the opposite
 * result, so a draft with content is either sent or kept. Each chat has one row in the meta table,
 * keyed by prefix and chat id, which a new draft replaces and an empty one deletes. Database work
 * runs on the blocking pool while the coroutine waits.
 */
#include "chat/drafts/kept_drafts.h"

#include <cstdint>
#include <span>

#include "chat/drafts/encrypted_chat.h"
#include "chat/view/encryption_checks.h"
#include "history_store/rows.h"
#include "logging/log.h"
#include "result/try.h"
#include "text/unicode_text.h"

namespace murmelo::core {
namespace {

constexpr std::string_view kTarget = "murmelo_core::chat::drafts";
// Each kept draft is a row of the database's meta table under this prefix and the chat's
// id; its value the draft as JSON (text, reply_to_id, reply_quote).
constexpr std::string_view kKeyPrefix = "e2e_draft:";

// The stored value leaves out the chat id, which the row's key already holds.
struct KeptBody {
  std::string text;
  std::optional<Uuid> reply_to_id;
  std::optional<std::string> reply_quote;
};
constexpr auto json_record(json::Tag<KeptBody>) {
  return json::record("KeptBody", json::required("text", &KeptBody::text),
                      json::optional("reply_to_id", &KeptBody::reply_to_id),
                      json::optional("reply_quote", &KeptBody::reply_quote))
      .object_only();
}

ClientError storage_error(const LocalDbError& e) { return ClientError::storage(e.text()); }

}  // namespace

Task<Result<void>> chat_keep_draft(ChatParts chat, const Uuid& conversation_id, DraftRequest draft) {
  // The key has room for a chat id only, so a thread's draft would overwrite the chat's own.
  if (draft.thread_root_id) co_return std::unexpected(ClientError::wrong_state());
  if (!draft.reply_to_id) draft.reply_quote.reset();
  const bool empty = unicode::trim(draft.text).empty() && !draft.reply_to_id;
  // Kept only where it may not go to the service; forgetting is always allowed.
  if (!empty && !co_await chat_is_encrypted(chat, conversation_id) &&
      !co_await check_chat_encryption(chat, conversation_id))
    co_return Result<void>{};
  auto account = history_account(chat.session);
  // Here a missing database is an error, as the draft would otherwise be lost without the caller
  // knowing.
  if (!account || !chat.session.blocking) co_return std::unexpected(ClientError::storage("no local database"));
  const std::string key = std::string(kKeyPrefix) + conversation_id.to_string();
  const std::string body = json::write_text(KeptBody{draft.text, draft.reply_to_id, draft.reply_quote});
  // The lambda may use this frame's locals by reference because the coroutine stays suspended
  // until the work is done.
  auto done = co_await run_blocking(chat.session.blocking, [&] {
    return with_local_db(*account, [&](sqlite::Database& db) -> LocalDbResult<void> {
      // Deleting a row that does not exist also succeeds, so clearing a draft twice is harmless.
      if (empty) {
        VY_TRY(auto st, local_result(db.prepare("DELETE FROM meta WHERE key = ?1")));
        VY_TRY_VOID(local_result(st.bind(1, key)));
        return local_result(st.run());
      }
      VY_TRY(auto st, local_result(db.prepare("INSERT INTO meta (key, value) VALUES (?1, ?2)"
                                              " ON CONFLICT (key) DO UPDATE SET value = excluded.value")));
      VY_TRY_VOID(local_result(st.bind_all(key, std::as_bytes(std::span(body.data(), body.size())))));
      return local_result(st.run());
    });
  });
  if (!done) {
    logging::logger(kTarget)->warn("an encrypted chat's draft was not kept error={}", done.error().text());
    co_return std::unexpected(storage_error(done.error()));
  }
  co_return Result<void>{};
}

Task<Result<std::vector<KeptDraft>>> chat_kept_drafts(ChatParts chat) {
  std::vector<KeptDraft> out;
  auto account = history_account(chat.session);
  // Without a database there is nothing to restore, which is an empty list and not an error.
  if (!account || !chat.session.blocking) co_return out;
  auto read = co_await run_blocking(chat.session.blocking, [&] {
    return with_local_db(*account, [&](sqlite::Database& db) -> LocalDbResult<void> {
      VY_TRY(auto st,
             local_result(db.prepare("SELECT key, value FROM meta WHERE substr(key, 1, ?1) = ?2 ORDER BY key")));
      // The prefix has 10 characters, so the query compares the first 10 of each key. An exact
      // comparison is needed because the underscore would be a wildcard in a LIKE pattern.
      VY_TRY_VOID(local_result(st.bind_all(static_cast<std::int64_t>(kKeyPrefix.size()), std::string(kKeyPrefix))));
      for (;;) {
        VY_TRY(const bool row, local_result(st.step()));
        if (!row) return {};
        const std::string id_text = st.column_text(0).substr(kKeyPrefix.size());
        const auto blob = st.column_blob(1);
        auto id = Uuid::parse(id_text);
        // SQLite's column memory lasts only until the next step, so the value is copied into a
        // string before it is parsed.
        auto body = json::read_text<KeptBody>(std::string(reinterpret_cast<const char*>(blob.data()), blob.size()),
                                              json::Rules::stored);
        // One unreadable row must not cost the user the other drafts.
        if (!id || !body) {
          logging::logger(kTarget)->warn("a kept draft did not read; it stays on disk");
          continue;
        }
        out.push_back(KeptDraft{*id, std::move(body->text), body->reply_to_id, std::move(body->reply_quote)});
      }
    });
  });
  // Rows gathered before the failure are discarded; the caller gets the whole list or an error.
  if (!read) {
    logging::logger(kTarget)->warn("the kept drafts did not read error={}", read.error().text());
    co_return std::unexpected(storage_error(read.error()));
  }
  co_return out;
}

}  // namespace murmelo::core
