#pragma once
// Where a file send meets the encrypted road: a file or sticker message of an encrypted
// chat is handed to the encrypted upload through the parts' encryption port. Without
// one such a message cannot be sent ("e2e.unavailable").

#include <string>
#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "chat/state/encrypted_sends.h"
#include "model/ids.h"

namespace murmelo::core {

// Adds the message's pending entry and starts its encrypted upload and send;
// "client.wrong_state" when the client message id is pending already.
Task<Result<void>> send_encrypted_files(ChatParts chat, EncryptedFileMessage message);

}  // namespace murmelo::core
