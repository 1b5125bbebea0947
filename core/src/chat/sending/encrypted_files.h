#pragma once
// Where a file send meets the encrypted road: a file or sticker message of an encrypted
// chat is handed to the encrypted upload through the parts' encryption port. Without
// one such a message cannot be sent ("e2e.unavailable").

#include <string>
#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "chat/sending/send_options.h"
#include "chat/state/upload_records.h"
#include "model/ids.h"

namespace murmelo::core {

// A checked file message of an encrypted chat: files in message order.
struct EncryptedFileMessage {
  ChatId conversation_id;
  MessageId client_msg_id;
  std::string caption;
  SendOptions options;
  std::vector<OutgoingFile> files;
};

// Adds the message's pending entry and starts its encrypted upload and send;
// "client.wrong_state" when the client message id is pending already.
Task<Result<void>> send_encrypted_files(ChatParts chat, EncryptedFileMessage message);

}  // namespace murmelo::core
