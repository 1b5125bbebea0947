/*
 * Answers the calls of the encrypted sending path. Sending a text, poll or change fails with
 * "e2e.unavailable" and leaves the chat untouched, while the preparing and clean-up calls report
 * success or nothing done. Only the two lookups read the chat state, to tell whether a chat or a
 * held message is encrypted.
 */
#include "sending/encrypted_road.h"

#include "api/error_codes.h"
#include "sending/held.h"

namespace murmelo::core {
namespace {
ClientError unavailable() { return ClientError::code("e2e.unavailable"); }
}  // namespace

Task<Result<void>> ensure_chat_encrypted(ChatParts, const Uuid&) { co_return Result<void>{}; }

// A mark in either map is enough; a chat found in neither counts as not encrypted.
bool chat_is_encrypted(const ChatState& state, const Uuid& conversation_id) {
  if (auto s = state.summaries.find(conversation_id); s != state.summaries.end() && s->second.encrypted) return true;
  if (auto d = state.details.find(conversation_id); d != state.details.end() && d->second.encrypted) return true;
  return false;
}

// None means either that the message is not held or that it is held in a plain chat, so callers
// cannot tell these apart.
Task<std::optional<Uuid>> find_loaded_message(ChatParts chat, const Uuid& message_id) {
  auto state = co_await chat.state.lock();
  const Message* m = find_held_message(*state, message_id);
  if (!m) co_return std::nullopt;  // the local encrypted history is not built yet
  if (m->kind == MessageKind::encrypted || chat_is_encrypted(*state, m->conversation_id)) co_return m->conversation_id;
  co_return std::nullopt;
}

Task<Result<void>> send_encrypted_text(ChatParts, const PendingMessage&) { co_return std::unexpected(unavailable()); }

Task<Result<void>> send_encrypted_poll(ChatParts, const Uuid&, std::string, std::vector<std::string>, bool) {
  co_return std::unexpected(unavailable());
}

Task<Result<void>> send_encrypted_change(ChatParts, const Uuid&, const Uuid&, EncryptedChange) {
  co_return std::unexpected(unavailable());
}

Task<bool> retry_encrypted_send(ChatParts, const Uuid&) { co_return false; }
Task<void> remove_outgoing_batch(ChatParts, const Uuid&) { co_return; }
Task<Result<void>> drop_journaled_message(ChatParts, const Uuid&, const Uuid&) { co_return Result<void>{}; }

}  // namespace murmelo::core
