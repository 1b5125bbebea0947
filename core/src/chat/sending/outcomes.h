#pragma once
// The chat side of what the encryption engine did (chat/state/encrypted_outcomes.h):
// a send's inbox reads shown, the sent message put in its chat's window, a worker
// pass's resent and kept messages taken care of. The chat core hands SendingOutcomes
// to the engine in its parts.

#include "chat/state/chat_parts.h"
#include "chat/state/encrypted_outcomes.h"

namespace murmelo::core {

// What the send's own inbox reads stored, shown as the worker shows it, and the worker
// woken for a message taken without a name; answers the send's outcome.
Task<Result<SentMessage>> take_encrypted_send(ChatParts chat, EncryptedSent sent);

// The sent message in its chat's window: the local history's copy when it is kept,
// else the form the service holds.
Task<Result<void>> show_sent_message(ChatParts chat, const SentMessage& sent);

class SendingOutcomes final : public EncryptionOutcomes {
 public:
  Task<void> inbox_read(ChatParts chat, CallState* calls, InboxPassResult read) override;
  Task<void> pass_done(ChatParts chat, CallState* calls, EncryptedPass pass) override;
  Task<Result<void>> file_body_sent(ChatParts chat, ChatId conversation_id, MessageId client_msg_id,
                                    EncryptedSent sent) override;
  Task<void> preview_sent(ChatParts chat, ChatId conversation_id, MessageId message_id, EncryptedSent sent) override;
  Task<void> outbox_read(ChatParts chat, std::vector<PendingMessage> waiting) override;
  void key_change_accepted(ChatParts chat) override;
};

// Sends again every pending entry that failed with "e2e.key_changed".
Task<void> resend_after_key_change(ChatParts chat);

}  // namespace murmelo::core
