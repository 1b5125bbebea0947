/*
 * Passes sends, changes, retries and discards of encrypted chats to the encryption port and brings
 * the chat state in line with the outcome. Text, poll and change share one path: the port's result
 * goes through take_encrypted_send before the state is updated from it. Once a message has been
 * accepted, trouble with showing it is logged and kept apart from a failed send.
 * find_loaded_message tells callers beforehand whether a message belongs on this road.
 */
#include "chat/sending/encrypted_road.h"

#include "api/error_codes.h"
#include "chat/changes/apply.h"
#include "chat/state/encrypted_check.h"
#include "chat/sending/held.h"
#include "chat/sending/outcomes.h"
#include "chat/sending/send.h"
#include "chat/sending/send_options.h"
#include "logging/log.h"

namespace murmelo::core {
namespace {
constexpr std::string_view kChatTarget = "murmelo_core::chat::e2e";
}  // namespace

Task<Result<void>> ensure_chat_encrypted(ChatParts chat, ChatId conversation_id) {
  co_return co_await chat.e2e.ensure_chat_encrypted(chat, conversation_id);
}

bool chat_is_encrypted(const ChatState& state, ChatId conversation_id) {
  const Uuid id = conversation_id.uuid();
  // One mark is enough, as the summary or the details may be absent or unmarked. False means only
  // that neither says encrypted, which is why find_loaded_message asks further.
  if (auto s = state.summaries.find(id); s != state.summaries.end() && s->second.encrypted) return true;
  if (auto d = state.details.find(id); d != state.details.end() && d->second.encrypted) return true;
  return false;
}

Task<Result<std::optional<ChatId>>> find_loaded_message(ChatParts chat, MessageId message_id) {
  ChatId conversation_id;
  {
    auto state = co_await chat.state.lock();
    const Message* m = find_held_message(*state, message_id);
    if (!m) co_return std::nullopt;
    // Copied out while the lock is held, because m points into the state.
    conversation_id = ChatId::of(m->conversation_id);
    // A message of the encrypted kind settles the question even when its chat carries no mark yet.
    if (m->kind == MessageKind::encrypted || chat_is_encrypted(*state, conversation_id)) co_return conversation_id;
  }
  // The chat state says plain; the local history may know better.
  auto encrypted = co_await chat_encryption_for_send(chat, conversation_id.uuid());
  // Not knowing is an error, not a "plain" answer: otherwise the caller would send the change in
  // clear.
  if (!encrypted) co_return std::unexpected(std::move(encrypted.error()));
  if (*encrypted) co_return conversation_id;
  co_return std::nullopt;
}

Task<Result<void>> send_encrypted_text(ChatParts chat, const PendingMessage& entry) {
  auto sent = co_await take_encrypted_send(chat, co_await chat.e2e.send_text(chat, entry));
  if (!sent) {
    // A discarded message went nowhere: nothing to mark.
    if (client_error_code(sent.error()) == codes::e2e_cancelled) co_return Result<void>{};
    co_return std::unexpected(std::move(sent.error()));
  }
  // The service has it: the entry stays as being sent (a retry does nothing) until the
  // worker's post of the journaled copy names it.
  if (sent->unconfirmed) co_return Result<void>{};
  auto shown = co_await show_sent_message(chat, *sent);
  // The preview refers to the id the service gave the message, so it follows the send. It goes out
  // even if the message could not be shown, but not for an unconfirmed send, which has returned
  // above.
  if (auto preview = link_preview_for_send(entry))
    chat.e2e.send_link_preview(chat, std::move(*preview), ChatId::of(entry.conversation_id), sent->message_id);
  if (!shown) {
    // Sent and stored, only not read back: never offered for a retry that sends twice.
    logging::logger(kChatTarget)->info("a sent message was not shown code={}", client_error_code(shown.error()));
    // The entry is named here by its client message id, since no copy of the sent message could be
    // read.
    co_return co_await accepted_without_copy(chat, ChatId::of(entry.conversation_id),
                                             MessageId::of(entry.client_msg_id));
  }
  co_return shown;
}

Task<Result<void>> send_encrypted_poll(ChatParts chat, ChatId conversation_id, std::string question,
                                       std::vector<std::string> options, bool multi) {
  auto sent = co_await take_encrypted_send(
      chat, co_await chat.e2e.send_poll(chat, conversation_id, std::move(question), std::move(options), multi));
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  // Accepted but not confirmed yet: there is nothing to show, and the caller still gets success.
  if (sent->unconfirmed) co_return Result<void>{};
  // Sent: a copy that cannot be read back comes with the next history load. Never a
  // failure, which the user would retry into a second poll.
  if (auto shown = co_await show_sent_message(chat, *sent); !shown)
    logging::logger(kChatTarget)->info("a sent poll was not shown code={}", client_error_code(shown.error()));
  co_return Result<void>{};
}

Task<Result<void>> send_encrypted_change(ChatParts chat, ChatId conversation_id, MessageId message_id,
                                         EncryptedChange change) {
  // Read now, because the change is moved away in the next statement.
  const bool removal = change.kind == EncryptedChange::Kind::remove;
  auto sent = co_await take_encrypted_send(
      chat, co_await chat.e2e.send_change(chat, conversation_id, message_id, std::move(change)));
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  // A removal re-applies the message by its id alone. The other kinds emit the change under a pair
  // of ids, chat first and message second; both have the same type, so a swap would compile
  // unnoticed.
  if (removal) {
    std::vector<Uuid> ids{message_id.uuid()};
    co_await reapply_messages_by_id(chat, std::move(ids));
  } else {
    std::vector<std::pair<Uuid, Uuid>> changes{{conversation_id.uuid(), message_id.uuid()}};
    co_await emit_message_change(chat, std::move(changes));
  }
  co_return Result<void>{};
}

Task<bool> retry_encrypted_send(ChatParts chat, MessageId client_msg_id) {
  co_return co_await chat.e2e.retry_send(chat, client_msg_id);
}
Task<void> remove_outgoing_batch(ChatParts chat, MessageId client_msg_id) {
  co_await chat.e2e.remove_batch(chat, client_msg_id);
}
Task<Result<void>> drop_journaled_message(ChatParts chat, ChatId conversation_id, MessageId client_msg_id) {
  co_return co_await chat.e2e.drop_journaled(chat, conversation_id, client_msg_id);
}

}  // namespace murmelo::core
