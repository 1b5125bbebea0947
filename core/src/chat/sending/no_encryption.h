#pragma once
// The encryption port of a client without an engine: no chat is encrypted locally
// unless the chat list says so, nothing is journaled or queued, an encrypted send
// cannot be made ("e2e.unavailable") and the worker has nothing to do. A chat test
// derives from it to watch one operation.

#include "chat/sending/encrypted_files.h"
#include "chat/sending/encrypted_road.h"
#include "chat/state/encryption_port.h"

namespace murmelo::core {

class NoEncryption : public EncryptionPort {
 public:
  Task<Result<void>> ensure_chat_encrypted(ChatParts chat, ChatId conversation_id) override;
  Task<EncryptedSent> send_text(ChatParts chat, const PendingMessage& entry) override;
  Task<void> keep_text(ChatParts chat, const PendingMessage& entry) override;
  Task<EncryptedSent> send_poll(ChatParts chat, ChatId conversation_id, std::string question,
                                std::vector<std::string> options, bool multi) override;
  Task<EncryptedSent> send_change(ChatParts chat, ChatId conversation_id, MessageId message_id,
                                  EncryptedChange change) override;
  void send_link_preview(ChatParts chat, LinkPreviewDraft preview, ChatId conversation_id,
                         MessageId message_id) override;
  Task<bool> retry_send(ChatParts chat, MessageId client_msg_id) override;
  Task<void> remove_batch(ChatParts chat, MessageId client_msg_id) override;
  Task<Result<void>> drop_journaled(ChatParts chat, ChatId conversation_id, MessageId client_msg_id) override;

  Task<Result<void>> send_files(ChatParts chat, EncryptedFileMessage message) override;
  Task<Result<bool>> journaled_send_exists(ChatParts chat, MessageId client_msg_id) override;
  Task<Result<void>> post_file_body(ChatParts chat, ChatId conversation_id, MessageId client_msg_id,
                                    std::optional<e2e::payload::Body> body) override;
  std::vector<MessageId> queued_sends(ChatParts chat) override;
  void forget_account(ChatParts chat) override;

  // Only noted: the follow-up waits for an engine.
  void spawn_chat_task(ChatParts chat, ChatId conversation_id, ChatTaskCause cause) override;
  // A new group stays unencrypted, silently.
  Task<void> encrypt_new_group(ChatParts chat, ChatId conversation_id) override;

  Task<void> show_outbox_pending(ChatParts chat) override;

  Task<Result<void>> start_chat_encryption(ChatParts chat, ChatId conversation_id) override;
  // No chat has a group here.
  Task<Result<std::optional<CallKeys>>> call_keys(ChatParts chat, ChatId conversation_id,
                                                  CallId call_id) override;

  Task<void> apply_event(ChatParts chat, const RealtimeEvent& event) override;
  void after_connect(ChatParts chat) override;
  Task<void> top_up_key_packages(ChatParts chat) override;

  void wake_worker(ChatParts chat) override;
  void reset_worker(ChatParts chat, WorkerReset what) override;
};

}  // namespace murmelo::core
