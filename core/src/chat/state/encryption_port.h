#pragma once
// What the chat features and the realtime connection ask of the encryption engine.
// The engine sits above the chat features, so they reach it only through this port,
// handed to them in their ChatParts; core::start makes the engine's port. Parts with
// no port (a chat test's) behave as a client without an engine: nothing is
// encrypted unless the chat state says so, nothing is journaled or queued, and an
// encrypted send fails with "e2e.unavailable". Each caller keeps that least answer.
//
// Threading: called from any runtime thread; the engine takes its own locks.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/client_error.h"
#include "chat/state/call_keys.h"
#include "json/uuid.h"
#include "realtime/event.h"
#include "runtime/runtime.h"

namespace murmelo::e2e::payload {
struct Body;
}

namespace murmelo::core {

struct ChatParts;
struct ChatCore;
struct PendingMessage;
struct EncryptedChange;
struct EncryptedFileMessage;

class EncryptionPort {
 public:
  virtual ~EncryptionPort() = default;

  // Sending: see chat/sending/encrypted_road.h for what each one does.
  virtual Task<Result<void>> ensure_chat_encrypted(ChatParts chat, const Uuid& conversation_id) = 0;
  virtual Task<Result<void>> send_text(ChatParts chat, const PendingMessage& entry) = 0;
  virtual Task<Result<void>> send_poll(ChatParts chat, const Uuid& conversation_id, std::string question,
                                       std::vector<std::string> options, bool multi) = 0;
  virtual Task<Result<void>> send_change(ChatParts chat, const Uuid& conversation_id, const Uuid& message_id,
                                         EncryptedChange change) = 0;
  virtual Task<bool> retry_send(ChatParts chat, const Uuid& client_msg_id) = 0;
  virtual Task<void> remove_batch(ChatParts chat, const Uuid& client_msg_id) = 0;
  virtual Task<Result<void>> drop_journaled(ChatParts chat, const Uuid& conversation_id,
                                            const Uuid& client_msg_id) = 0;

  // File messages: the encrypted file send, and the encrypted upload's outbox look-up
  // and post of a message's body (e2e_engine/files/hooks.h).
  virtual Task<Result<void>> send_files(ChatParts chat, EncryptedFileMessage message) = 0;
  virtual Task<Result<bool>> journaled_send_exists(ChatParts chat, const Uuid& client_msg_id) = 0;
  virtual Task<Result<void>> post_file_body(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id,
                                            std::optional<e2e::payload::Body> body) = 0;
  // The client message ids of the queued encrypted file sends.
  virtual std::vector<Uuid> queued_sends(ChatParts chat) = 0;
  // Stops every queued encrypted file send and forgets it (the client-state reset).
  virtual void cancel_queued_sends() {}

  // Membership follow-ups (chat/members/hooks.h).
  virtual void spawn_chat_task(ChatParts chat, const Uuid& conversation_id, std::uint8_t flag) = 0;
  virtual Task<void> encrypt_new_group(ChatParts chat, const Uuid& conversation_id) = 0;

  // The outbox's queued sends as pending entries (chat/view/hooks.h).
  virtual Task<void> show_outbox_pending(ChatParts chat) = 0;

  // Calls: starting encryption in a chat, and a call's media keys from the chat's
  // group, none when this computer has no group for it.
  virtual Task<Result<void>> start_chat_encryption(ChatParts chat, const Uuid& conversation_id) = 0;
  virtual Task<Result<std::optional<CallKeys>>> call_keys(ChatParts chat, const Uuid& conversation_id,
                                                          const Uuid& call_id) = 0;

  // The realtime connection's share: an event's encrypted part, the pass once
  // connected, and the key packages' top-up.
  virtual Task<void> apply_event(ChatCore& core, const RealtimeEvent& event) = 0;
  virtual void after_connect(ChatCore& core) = 0;
  virtual Task<void> top_up_key_packages(ChatCore& core) = 0;

  // The worker: a pass asked for (returns at once), and its state reset after this
  // device's encryption changed.
  virtual void wake_worker(ChatCore* core) = 0;
  virtual void reset_worker(ChatCore* core) = 0;
};

}  // namespace murmelo::core
