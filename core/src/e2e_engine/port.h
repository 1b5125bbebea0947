#pragma once
// The engine's side of the chat core's encryption port, one per chat core: it owns
// the worker's state and the new groups that await their start, and is the handle its
// own parts reach it by (e2e_engine/identity/engine_handle.h). Its members, all in
// port.cpp, hand each call to the engine part that does the work.

#include <memory>

#include "chat/state/call_state.h"
#include "chat/state/encryption_port.h"
#include "e2e_engine/identity/engine_handle.h"
#include "e2e_engine/road/awaited_groups.h"
#include "e2e_engine/files/file_message.h"
#include "e2e_engine/worker/worker.h"

namespace murmelo::core {

class EnginePort : public EncryptionPort, public EngineHandle {
 public:
  // `calls`: the chat core's, whose joined call the worker hands keys to.
  explicit EnginePort(CallState& calls) : worker_(calls, file_sends_), awaited_(*this) {}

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

  void spawn_chat_task(ChatParts chat, ChatId conversation_id, ChatTaskCause cause) override;
  Task<void> encrypt_new_group(ChatParts chat, ChatId conversation_id) override;

  Task<void> show_outbox_pending(ChatParts chat) override;

  Task<Result<void>> start_chat_encryption(ChatParts chat, ChatId conversation_id) override;
  Task<Result<std::optional<CallKeys>>> call_keys(ChatParts chat, ChatId conversation_id,
                                                  CallId call_id) override;

  Task<void> apply_event(ChatParts chat, const RealtimeEvent& event) override;
  void after_connect(ChatParts chat) override;
  Task<void> top_up_key_packages(ChatParts chat) override;

  void wake_worker(ChatParts chat) override;
  void reset_worker(ChatParts chat, WorkerReset what) override;

  // The worker, with its counters and flags.
  Worker& worker() { return worker_; }
  // The encrypted file messages queued here.
  FileSends& file_sends() { return file_sends_; }

 private:
  FileSends file_sends_;
  Worker worker_;
  AwaitedGroups awaited_;
};

// The engine's port for a chat core.
std::shared_ptr<EncryptionPort> make_engine_port(SessionCore& session, CallState& calls);

}  // namespace murmelo::core
