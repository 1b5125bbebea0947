#include "e2e_engine/files/body_post.h"

namespace murmelo::core {

Task<Result<bool>> journaled_send_exists(ChatParts chat, const Uuid& client_msg_id) {
  co_return co_await chat.e2e.journaled_send_exists(chat, MessageId::of(client_msg_id));
}

Task<Result<void>> encrypt_and_send_body(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id,
                                         std::optional<e2e::payload::Body> body) {
  co_return co_await chat.e2e.post_file_body(chat, ChatId::of(conversation_id), MessageId::of(client_msg_id),
                                            std::move(body));
}

}  // namespace murmelo::core
