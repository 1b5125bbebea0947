/*
 * Answers the chat state's questions from the session's local history, looking the account up on
 * each call so that no handle is kept here.
 */
#include "chat/local_history/encrypted_history.h"

#include "history_store/consistency.h"
#include "history_store/rows.h"

namespace murmelo::core {

bool EncryptedHistory::is_open() const { return history_account(session_).has_value(); }

void EncryptedHistory::check_local_consistency(Message& message) { core::check_local_consistency(session_, message); }

std::optional<Message> EncryptedHistory::message_by_id(const Uuid& message_id) {
  auto account = history_account(session_);
  if (!account) return std::nullopt;
  auto row = local_message_by_id(*account, message_id);
  // A failed read and an absent row both come back as no message.
  if (!row || !*row) return std::nullopt;
  return message_from_local_row(**row);
}

}  // namespace murmelo::core
