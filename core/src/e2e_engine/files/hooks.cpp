#include "e2e_engine/files/hooks.h"

namespace murmelo::core {
namespace {

EncryptedUploadRoad& road() {
  static EncryptedUploadRoad installed;
  return installed;
}

}  // namespace

void install_encrypted_upload_road(EncryptedUploadRoad r) { road() = std::move(r); }

Task<Result<bool>> journaled_send_exists(ChatParts chat, const Uuid& client_msg_id) {
  if (road().journaled) co_return co_await road().journaled(chat, client_msg_id);
  co_return false;
}

Task<Result<void>> encrypt_and_send_body(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id,
                                         std::optional<e2e::payload::Body> body) {
  if (road().post) co_return co_await road().post(chat, conversation_id, client_msg_id, std::move(body));
  co_return std::unexpected(ClientError::code(codes::e2e_unavailable));
}

}  // namespace murmelo::core
