/*
 * Forwards the encrypted upload's two requests to the engine handle found through the chat,
 * turning plain ids into typed ones.
 */
#include "e2e_engine/files/body_post.h"

#include "api/error_codes.h"
#include "e2e_engine/identity/engine_handle.h"

namespace murmelo::core {

Task<Result<bool>> journaled_send_exists(ChatParts chat, const Uuid& client_msg_id) {
  auto* engine = engine_of(chat);
  // The upload reads false as a first send, and after a failed post as leave to cancel its
  // uploads.
  if (!engine) co_return false;
  co_return co_await engine->journaled_send_exists(chat, MessageId::of(client_msg_id));
}

Task<Result<void>> encrypt_and_send_body(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id,
                                         std::optional<e2e::payload::Body> body) {
  auto* engine = engine_of(chat);
  if (!engine) co_return std::unexpected(ClientError::code(codes::e2e_unavailable));
  co_return co_await engine->post_file_body(chat, ChatId::of(conversation_id), MessageId::of(client_msg_id),
                                            std::move(body));
}

}  // namespace murmelo::core
