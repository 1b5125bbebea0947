#pragma once
// What the chat features and the realtime connection ask of the encryption engine.
// The engine sits above the chat features, so they reach it only through this port,
// handed to them in their ChatParts; core::start makes the engine's port. A client
// without an engine (and a chat test) has the NoEncryption port
// (chat/sending/no_encryption.h): nothing is encrypted unless the chat state says so,
// nothing is journaled or queued, and an encrypted send fails with "e2e.unavailable".
// Every method takes the parts it works on and nothing more of the core, and its ids
// typed by kind (by value: a task may outlive the caller's copy).
//
// Threading: called from any runtime thread; the engine takes its own locks.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/client_error.h"
#include "chat/state/call_keys.h"
#include "chat/state/encrypted_outcomes.h"
#include "chat/state/encrypted_sends.h"
#include "chat/state/pending_message.h"
#include "model/ids.h"
#include "realtime/event.h"
#include "runtime/runtime.h"

namespace murmelo::e2e::payload {
struct Body;
}

namespace murmelo::core {

struct ChatParts;
struct PendingMessage;

class EncryptionPort {
 public:
  virtual ~EncryptionPort() = default;

  // Sending: see chat/sending/encrypted_road.h for what each one does.
  // A send answers what it did, for the chat side to show (chat/sending/outcomes.h).
  virtual Task<Result<void>> ensure_chat_encrypted(ChatParts chat, ChatId conversation_id) = 0;
  virtual Task<EncryptedSent> send_text(ChatParts chat, const PendingMessage& entry) = 0;
  // A new text of an encrypted chat kept before it shows as pending.
  virtual Task<void> keep_text(ChatParts chat, const PendingMessage& entry) = 0;
  virtual Task<EncryptedSent> send_poll(ChatParts chat, ChatId conversation_id, std::string question,
                                        std::vector<std::string> options, bool multi) = 0;
  virtual Task<EncryptedSent> send_change(ChatParts chat, ChatId conversation_id, MessageId message_id,
                                          EncryptedChange change) = 0;
  // The link preview of a sent text, sent after it on its own; nobody waits for it.
  virtual void send_link_preview(ChatParts chat, LinkPreviewDraft preview, ChatId conversation_id,
                                 MessageId message_id) = 0;
  virtual Task<bool> retry_send(ChatParts chat, MessageId client_msg_id) = 0;
  virtual Task<void> remove_batch(ChatParts chat, MessageId client_msg_id) = 0;
  virtual Task<Result<void>> drop_journaled(ChatParts chat, ChatId conversation_id,
                                            MessageId client_msg_id) = 0;

  // File messages: the encrypted file send, and the encrypted upload's outbox look-up
  // and post of a message's body (e2e_engine/files/hooks.h).
  virtual Task<Result<void>> send_files(ChatParts chat, EncryptedFileMessage message) = 0;
  virtual Task<Result<bool>> journaled_send_exists(ChatParts chat, MessageId client_msg_id) = 0;
  virtual Task<Result<void>> post_file_body(ChatParts chat, ChatId conversation_id, MessageId client_msg_id,
                                            std::optional<e2e::payload::Body> body) = 0;
  // The client message ids of the queued encrypted file sends.
  virtual std::vector<MessageId> queued_sends(ChatParts chat) = 0;
  // The client-state reset between accounts: every queued encrypted file send stopped
  // and forgotten, and the worker's marks of the last account cleared.
  virtual void forget_account(ChatParts chat) = 0;

  // Membership follow-ups (chat/members/encryption_tasks.h): the chat's encryption task, which
  // brings the group's devices in line with the members.
  enum class ChatTaskCause : std::uint8_t {
    members_changed,
    // This device removed a member: sends wait until their devices are out.
    member_removed,
  };
  virtual void spawn_chat_task(ChatParts chat, ChatId conversation_id, ChatTaskCause cause) = 0;
  virtual Task<void> encrypt_new_group(ChatParts chat, ChatId conversation_id) = 0;

  // The outbox's queued sends as pending entries (chat/view/encryption_checks.h).
  virtual Task<void> show_outbox_pending(ChatParts chat) = 0;

  // Calls: starting encryption in a chat, and a call's media keys from the chat's
  // group, none when this computer has no group for it.
  virtual Task<Result<void>> start_chat_encryption(ChatParts chat, ChatId conversation_id) = 0;
  virtual Task<Result<std::optional<CallKeys>>> call_keys(ChatParts chat, ChatId conversation_id,
                                                          CallId call_id) = 0;

  // The realtime connection's share: an event's encrypted part, the pass once
  // connected, and the key packages' top-up.
  virtual Task<void> apply_event(ChatParts chat, const RealtimeEvent& event) = 0;
  virtual void after_connect(ChatParts chat) = 0;
  virtual Task<void> top_up_key_packages(ChatParts chat) = 0;

  // The worker: a pass asked for (returns at once), and its state reset after this
  // device's encryption changed: the stop, the failed passes and the chats' order
  // cleared, and after a link also the joined call's keys handed over anew.
  enum class WorkerReset : std::uint8_t { marks, marks_and_call_keys };
  virtual void wake_worker(ChatParts chat) = 0;
  virtual void reset_worker(ChatParts chat, WorkerReset what) = 0;
};

}  // namespace murmelo::core
