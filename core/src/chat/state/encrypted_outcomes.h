#pragma once
// What the encryption engine did, for the chat features to show. The engine sits above
// the features and calls none of them: a send through the encryption port answers its
// EncryptedSent, and the engine's own tasks (the worker's passes, a chat's encryption
// task, a file message's body, a link preview's follow-up) hand what they did to the
// parts' EncryptionOutcomes, which chat/sending implements (chat/sending/outcomes.h).

#include <vector>

#include "api/client_error.h"
#include "chat/state/call_state.h"
#include "chat/state/inbox_pass_result.h"
#include "chat/state/pending_message.h"
#include "model/ids.h"
#include "model/message.h"
#include "runtime/runtime.h"

namespace murmelo::core {

struct ChatParts;

// An encrypted message the service accepted.
struct SentMessage {
  MessageId client_msg_id;
  // The service's id; the client message id while `unconfirmed`.
  MessageId message_id;
  // Taken without being named: nothing is stored locally yet, and the worker posts the
  // journaled copy again.
  bool unconfirmed = false;
  // The message as the service holds it, shown when the local history has no copy; the
  // error when its kind cannot be shown that way.
  Result<Message> service_form = std::unexpected(ClientError::wrong_state());
};

// What an encrypted send did: what its own inbox reads stored (kept whatever the send's
// outcome), and the send's outcome ("e2e.cancelled" once the message was discarded).
struct EncryptedSent {
  InboxPassResult read;
  Result<SentMessage> sent = std::unexpected(ClientError::wrong_state());
};

// A journaled message sent again and accepted.
struct ResentMessage {
  enum class Kind { New, Change, Delete };
  Kind kind = Kind::New;
  Uuid conversation_id;
  Uuid client_msg_id;
  Uuid message_id;
};

// What one pass of the worker did: the journaled messages it sent again, the messages
// kept before their chat's group could take them, and what its inbox reads stored.
struct EncryptedPass {
  std::vector<ResentMessage> resent;
  std::vector<MessageId> kept;
  InboxPassResult inbox;
};

class EncryptionOutcomes {
 public:
  virtual ~EncryptionOutcomes() = default;
  // A read of the encrypted inbox shown in one go; `calls` takes a joined call's new
  // keys (none where nothing read them).
  virtual Task<void> inbox_read(ChatParts chat, CallState* calls, InboxPassResult read) = 0;
  // A worker's pass: the resent messages in their places, the kept ones sent again, then
  // what its reads stored.
  virtual Task<void> pass_done(ChatParts chat, CallState* calls, EncryptedPass pass) = 0;
  // A file message's body the encrypted upload sent, shown; its error passes through.
  virtual Task<Result<void>> file_body_sent(ChatParts chat, ChatId conversation_id, MessageId client_msg_id,
                                            EncryptedSent sent) = 0;
  // A link preview sent after its message: the message shown again.
  virtual Task<void> preview_sent(ChatParts chat, ChatId conversation_id, MessageId message_id,
                                  EncryptedSent sent) = 0;
  // The outbox's queued texts as waiting entries, each one not pending already.
  virtual Task<void> outbox_read(ChatParts chat, std::vector<PendingMessage> waiting) = 0;
  // A person's changed security code accepted: what stopped at the change is sent again,
  // in a task of its own.
  virtual void key_change_accepted(ChatParts chat) = 0;
};

}  // namespace murmelo::core
