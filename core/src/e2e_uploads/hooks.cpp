/*
 * Answers the journal look-up and the encrypted post from values set beforehand; one mutex guards
 * both, as setter and coroutines may run on different threads.
 */
#include "e2e_uploads/hooks.h"

#include <mutex>

namespace murmelo::core {
namespace {

std::mutex stand_in_mutex;
EncryptedPostStandIn stand_in_post;
bool stand_in_journaled = false;

}  // namespace

void set_encrypted_road_stand_in(EncryptedPostStandIn post, bool journaled) {
  std::lock_guard lock(stand_in_mutex);
  stand_in_post = std::move(post);
  stand_in_journaled = journaled;
}

Task<Result<bool>> journaled_send_exists(ChatParts, const Uuid&) {
  std::lock_guard lock(stand_in_mutex);
  co_return stand_in_journaled;
}

Task<Result<void>> encrypt_and_send_body(ChatParts, const Uuid&, const Uuid& client_msg_id,
                                         std::optional<e2e::payload::Body> body) {
  EncryptedPostStandIn post;
  {
    // The function is copied under the lock and called after it is released, so a post that sets
    // new answers does not deadlock.
    std::lock_guard lock(stand_in_mutex);
    post = stand_in_post;
  }
  if (!post) co_return std::unexpected(ClientError::code("e2e.unavailable"));
  co_return post(client_msg_id, body ? &*body : nullptr);
}

}  // namespace murmelo::core
