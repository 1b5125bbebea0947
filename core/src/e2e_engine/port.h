#pragma once
// The engine's side of the chat core's encryption port. Its members are defined
// beside the engine parts they call (road.cpp, file_road.cpp, membership.cpp,
// outbox.cpp, events.cpp, worker_reset.cpp, port.cpp).

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "chat/sending/encrypted_files.h"
#include "chat/sending/encrypted_road.h"
#include "chat/state/encryption_port.h"
#include "chat/core/core.h"

namespace murmelo::core {

class EnginePort : public EncryptionPort {
 public:
  Task<Result<void>> ensure_chat_encrypted(ChatParts chat, const Uuid& conversation_id) override;
  Task<Result<void>> send_text(ChatParts chat, const PendingMessage& entry) override;
  Task<Result<void>> send_poll(ChatParts chat, const Uuid& conversation_id, std::string question,
                               std::vector<std::string> options, bool multi) override;
  Task<Result<void>> send_change(ChatParts chat, const Uuid& conversation_id, const Uuid& message_id,
                                 EncryptedChange change) override;
  Task<bool> retry_send(ChatParts chat, const Uuid& client_msg_id) override;
  Task<void> remove_batch(ChatParts chat, const Uuid& client_msg_id) override;
  Task<Result<void>> drop_journaled(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id) override;

  Task<Result<void>> send_files(ChatParts chat, EncryptedFileMessage message) override;
  Task<Result<bool>> journaled_send_exists(ChatParts chat, const Uuid& client_msg_id) override;
  Task<Result<void>> post_file_body(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id,
                                    std::optional<e2e::payload::Body> body) override;
  std::vector<Uuid> queued_sends(ChatParts chat) override;
  void cancel_queued_sends() override;

  void spawn_chat_task(ChatParts chat, const Uuid& conversation_id, std::uint8_t flag) override;
  Task<void> encrypt_new_group(ChatParts chat, const Uuid& conversation_id) override;

  Task<void> show_outbox_pending(ChatParts chat) override;

  Task<Result<void>> start_chat_encryption(ChatParts chat, const Uuid& conversation_id) override;
  Task<Result<std::optional<CallKeys>>> call_keys(ChatParts chat, const Uuid& conversation_id,
                                                  const Uuid& call_id) override;

  Task<void> apply_event(ChatCore& core, const RealtimeEvent& event) override;
  void after_connect(ChatCore& core) override;
  Task<void> top_up_key_packages(ChatCore& core) override;

  void wake_worker(ChatCore* core) override;
  void reset_worker(ChatCore* core) override;

  // New groups of mode "all" whose encryption did not start yet: tried again in the
  // background and by the chat's encryption task, and started before anything is sent
  // into them, so nothing reaches them in clear.
  bool awaits_encryption(const Uuid& conversation_id);
  // Success once the group is encrypted, or when it cannot be (it may stay plain); the
  // start's error otherwise, and the group still awaits.
  Task<Result<void>> start_awaited_group(ChatParts chat, const Uuid& conversation_id);

 private:
  std::mutex awaited_mutex_;
  std::set<Uuid> awaited_;  // under awaited_mutex_
  AsyncMutex start_lock_;   // one start of an awaited group at a time
};

// Tops up this device's key packages on the service when they run low. Never fails.
Task<void> replenish_key_packages(ChatCore& core);

// Shows the journaled texts of the engine's outbox as waiting pending messages, once
// per core (`outbox_shown`); a run that cannot read the outbox to its end shows nothing.
Task<void> show_outbox_pending(ChatParts chat, std::atomic<bool>& outbox_shown);

// The engine's port for a session: its engine slot made with the steps of the
// libraries above identity (rejoining a chat's group, the inbox pass).
std::shared_ptr<EncryptionPort> make_engine_port(SessionCore& session);

// Gives a chat core the engine, `port` or the engine's own (core::start's default).
void use_engine(ChatCore& core, std::shared_ptr<EnginePort> port = nullptr);

}  // namespace murmelo::core
