/*
 * Hands an encrypted file message, moved along, to the chat's encryption port.
 */
#include "chat/sending/encrypted_files.h"

#include "api/error_codes.h"

namespace murmelo::core {

Task<Result<void>> send_encrypted_files(ChatParts chat, EncryptedFileMessage message) {
  co_return co_await chat.e2e.send_files(chat, std::move(message));
}

}  // namespace murmelo::core
