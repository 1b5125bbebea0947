/*
 * Stateless answers for a client that cannot encrypt: what would have to yield something encrypted
 * ends in one shared error, while upkeep and clean-up succeed or do nothing, so that plain sending
 * goes on undisturbed.
 */
#include "chat/sending/no_encryption.h"

#include "api/error_codes.h"
#include "logging/log.h"
#include "payload/payload.h"

namespace murmelo::core {
namespace {
ClientError unavailable() { return ClientError::code(codes::e2e_unavailable); }
// The inbox part stays empty, so take_encrypted_send has nothing to show and just passes the error
// on.
EncryptedSent not_sent() { return EncryptedSent{{}, std::unexpected(unavailable())}; }
}  // namespace

// Success here does not mean that the chat is encrypted: nothing is checked or changed.
Task<Result<void>> NoEncryption::ensure_chat_encrypted(ChatParts, ChatId) { co_return Result<void>{}; }
Task<EncryptedSent> NoEncryption::send_text(ChatParts, const PendingMessage&) { co_return not_sent(); }
Task<void> NoEncryption::keep_text(ChatParts, const PendingMessage&) { co_return; }
Task<EncryptedSent> NoEncryption::send_poll(ChatParts, ChatId, std::string, std::vector<std::string>, bool) {
  co_return not_sent();
}
Task<EncryptedSent> NoEncryption::send_change(ChatParts, ChatId, MessageId, EncryptedChange) { co_return not_sent(); }
void NoEncryption::send_link_preview(ChatParts, LinkPreviewDraft, ChatId, MessageId) {}
Task<bool> NoEncryption::retry_send(ChatParts, MessageId) { co_return false; }
Task<void> NoEncryption::remove_batch(ChatParts, MessageId) { co_return; }
// With no journal, having nothing to drop counts as done, not as an error.
Task<Result<void>> NoEncryption::drop_journaled(ChatParts, ChatId, MessageId) { co_return Result<void>{}; }

Task<Result<void>> NoEncryption::send_files(ChatParts, EncryptedFileMessage) { co_return std::unexpected(unavailable()); }
// A definite no rather than an error, since no journal exists that could fail to be read.
Task<Result<bool>> NoEncryption::journaled_send_exists(ChatParts, MessageId) { co_return false; }
Task<Result<void>> NoEncryption::post_file_body(ChatParts, ChatId, MessageId, std::optional<e2e::payload::Body>) {
  co_return std::unexpected(unavailable());
}
std::vector<MessageId> NoEncryption::queued_sends(ChatParts) { return {}; }
void NoEncryption::forget_account(ChatParts) {}

// The log line is all that remains of the follow-up: it is not queued, so nothing here runs it
// later.
void NoEncryption::spawn_chat_task(ChatParts, ChatId conversation_id, ChatTaskCause cause) {
  logging::logger("murmelo_core::chat")
      ->info("encryption follow-up for {} (flag {}) waits for the e2e engine", conversation_id.to_string(),
             static_cast<int>(cause));
}
Task<void> NoEncryption::encrypt_new_group(ChatParts, ChatId) { co_return; }

Task<void> NoEncryption::show_outbox_pending(ChatParts) { co_return; }

Task<Result<void>> NoEncryption::start_chat_encryption(ChatParts, ChatId) {
  co_return std::unexpected(unavailable());
}
// Success around an empty optional: having no keys is a proper answer, unlike the error of
// start_chat_encryption.
Task<Result<std::optional<CallKeys>>> NoEncryption::call_keys(ChatParts, ChatId, CallId) {
  co_return std::optional<CallKeys>{};
}

Task<void> NoEncryption::apply_event(ChatParts, const RealtimeEvent&) { co_return; }
void NoEncryption::after_connect(ChatParts) {}
Task<void> NoEncryption::top_up_key_packages(ChatParts) { co_return; }

void NoEncryption::wake_worker(ChatParts) {}
void NoEncryption::reset_worker(ChatParts, WorkerReset) {}

}  // namespace murmelo::core
