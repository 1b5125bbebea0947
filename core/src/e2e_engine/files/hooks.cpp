/*
 * Passes the upload step's journal look-up and post on to the chat's engine, and answers for
 * itself when there is none.
 */
#include "e2e_engine/files/hooks.h"

#include "api/error_codes.h"

namespace murmelo::core {

Task<Result<bool>> journaled_send_exists(ChatParts chat, const Uuid& client_msg_id) {
  if (chat.e2e) co_return co_await chat.e2e->journaled_send_exists(chat, client_msg_id);
  co_return false;
}

Task<Result<void>> encrypt_and_send_body(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id,
                                         std::optional<e2e::payload::Body> body) {
  // The engine's result goes back unchanged, and an empty body is passed on as empty.
  if (chat.e2e) co_return co_await chat.e2e->post_file_body(chat, conversation_id, client_msg_id, std::move(body));
  co_return std::unexpected(ClientError::code(codes::e2e_unavailable));
}

}  // namespace murmelo::core
