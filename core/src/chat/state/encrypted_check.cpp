/*
 * Answers encryption questions from the chat state under its lock and, for sends, falls back to
 * the stored history. The state lookups come first, and a yes there ends the check without
 * touching the store. Ids passed by reference are read after waiting for the lock, so they must
 * outlive the task.
 */
#include "chat/state/encrypted_check.h"

#include <limits>

#include "history_store/errors.h"
#include "history_store/rows.h"

namespace murmelo::core {

namespace {

// The details are consulted only when there is no entry; a chat in neither has no kind.
std::optional<ConversationKind> kind_of(const ChatState& state, const Uuid& id) {
  if (auto s = state.summaries.find(id); s != state.summaries.end()) return s->second.kind;
  if (auto d = state.details.find(id); d != state.details.end()) return d->second.kind;
  return std::nullopt;
}

// Either source is enough: an entry that says plain does not overrule details that say encrypted.
bool marked_encrypted(const ChatState& state, const Uuid& id) {
  if (auto s = state.summaries.find(id); s != state.summaries.end() && s->second.encrypted) return true;
  auto d = state.details.find(id);
  return d != state.details.end() && d->second.encrypted;
}

}  // namespace

Task<bool> counts_as_encrypted(ChatParts chat, const Uuid& conversation_id) {
  auto state = co_await chat.state.lock();
  co_return marked_encrypted(*state, conversation_id);
}

Task<bool> check_chat_encryption(ChatParts chat, const Uuid& conversation_id) {
  auto state = co_await chat.state.lock();
  // An unknown chat has no kind, which never equals dm, so the answer is false.
  co_return kind_of(*state, conversation_id) == ConversationKind::dm && !marked_encrypted(*state, conversation_id);
}

Task<Result<bool>> chat_encryption_for_send(ChatParts chat, const Uuid& conversation_id) {
  {
    // The inner block releases the lock before the history is read.
    auto state = co_await chat.state.lock();
    if (auto s = state->summaries.find(conversation_id); s != state->summaries.end() && s->second.encrypted)
      co_return true;
    if (auto d = state->details.find(conversation_id); d != state->details.end() && d->second.encrypted) co_return true;
  }
  auto account = history_account(chat.session);
  // With no history account the state's answer stands: false, not an error.
  if (!account) co_return false;
  // Only whether a row exists matters, so one is enough.
  auto rows = load_local_history(*account, conversation_id, std::numeric_limits<std::int64_t>::max(), 1);
  if (!rows) co_return std::unexpected(e2e_local_error(rows.error()));
  co_return !rows->empty();
}

Task<Result<std::optional<Uuid>>> encrypted_chat_of_message(ChatParts chat, const Uuid& message_id,
                                                            std::optional<Uuid> loaded_in) {
  if (auto account = history_account(chat.session)) {
    auto row = local_message_by_id(*account, message_id);
    if (!row) co_return std::unexpected(e2e_local_error(row.error()));
    // The stored row's chat wins, even when loaded_in names another.
    if (*row) co_return std::optional<Uuid>((*row)->conversation_id);
  }
  if (!loaded_in) co_return std::optional<Uuid>{};
  auto encrypted = co_await chat_encryption_for_send(chat, *loaded_in);
  if (!encrypted) co_return std::unexpected(std::move(encrypted.error()));
  if (*encrypted) co_return loaded_in;
  co_return std::optional<Uuid>{};
}

}  // namespace murmelo::core
