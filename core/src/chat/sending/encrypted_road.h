#pragma once
// Where sending meets the encrypted road. Each function is the one place a send,
// change, retry or discard asks about encryption, through the parts' encryption port
// (a client without an engine has NoEncryption's answers).

#include <optional>
#include <string>
#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "chat/state/encrypted_sends.h"
#include "model/ids.h"

namespace murmelo::core {

// Starts encryption where the chat must be encrypted and is not yet.
Task<Result<void>> ensure_chat_encrypted(ChatParts chat, ChatId conversation_id);

// Marked encrypted in the chat list or details. Called with the chat-state lock held.
bool chat_is_encrypted(const ChatState& state, ChatId conversation_id);

// The chat of a loaded message that belongs to an encrypted chat; none otherwise.
// "e2e.local" when the local history cannot tell.
Task<Result<std::optional<ChatId>>> find_loaded_message(ChatParts chat, MessageId message_id);

// Road E of a text send: encrypt, post, read back and merge.
Task<Result<void>> send_encrypted_text(ChatParts chat, const PendingMessage& entry);

// A poll, which lives only in encrypted chats.
Task<Result<void>> send_encrypted_poll(ChatParts chat, ChatId conversation_id, std::string question,
                                       std::vector<std::string> options, bool multi);

// Sends the change into the encrypted chat and re-emits the message.
Task<Result<void>> send_encrypted_change(ChatParts chat, ChatId conversation_id, MessageId message_id,
                                         EncryptedChange change);

// An encrypted file message with a batch restarts its send task; false when none.
Task<bool> retry_encrypted_send(ChatParts chat, MessageId client_msg_id);
// Drops the batch of an encrypted file message and stops its send task.
Task<void> remove_outgoing_batch(ChatParts chat, MessageId client_msg_id);
// Deletes the journaled encrypted copy of a discarded message, when an engine is open.
Task<Result<void>> drop_journaled_message(ChatParts chat, ChatId conversation_id, MessageId client_msg_id);

}  // namespace murmelo::core
