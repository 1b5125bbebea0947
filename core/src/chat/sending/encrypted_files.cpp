#include "chat/sending/encrypted_files.h"

namespace murmelo::core {
namespace {
EncryptedFileSender& sender() {
  static EncryptedFileSender installed;
  return installed;
}
}  // namespace

void install_encrypted_file_sender(EncryptedFileSender s) { sender() = std::move(s); }

Task<Result<void>> send_encrypted_files(ChatParts chat, EncryptedFileMessage message) {
  if (sender()) co_return co_await sender()(chat, std::move(message));
  co_return std::unexpected(ClientError::code(codes::e2e_unavailable));
}

}  // namespace murmelo::core
