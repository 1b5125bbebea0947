/*
 * Looks in the chat state first and reads the local history only when neither the summary nor the
 * details say encrypted.
 */
#include "chat/local_history/encrypted_check.h"

#include <limits>

#include "chat/local_history/errors.h"
#include "chat/local_history/rows.h"

namespace murmelo::core {

Task<Result<bool>> chat_encryption_for_send(ChatParts chat, const Uuid& conversation_id) {
  {
    auto state = co_await chat.state.lock();
    if (auto s = state->summaries.find(conversation_id); s != state->summaries.end() && s->second.encrypted)
      co_return true;
    if (auto d = state->details.find(conversation_id); d != state->details.end() && d->second.encrypted) co_return true;
  }
  auto account = history_account(chat.session);
  // With no history account open there is nothing more to ask, so the answer is no.
  if (!account) co_return false;
  // One row is enough, since only its existence matters.
  auto rows = load_local_history(*account, conversation_id, std::numeric_limits<std::int64_t>::max(), 1);
  if (!rows) co_return std::unexpected(e2e_local_error(rows.error()));
  co_return !rows->empty();
}

}  // namespace murmelo::core
