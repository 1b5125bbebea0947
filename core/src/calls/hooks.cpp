/*
 * Answers which MLS group a chat has by looking in the engine's store for a group saved under the
 * chat's own id, and refuses each request to start encryption.
 */
#include "calls/hooks.h"

#include "mls_storage/storage.h"

namespace murmelo::core {

e2e::E2eResult<std::optional<std::vector<std::uint8_t>>> group_for_chat(OpenEngine& engine,
                                                                        const Uuid& conversation_id) {
  std::vector<std::uint8_t> id(conversation_id.bytes().begin(), conversation_id.bytes().end());
  auto exists = e2e::mls_storage::group_exists(engine.store.conn, id);
  if (!exists) return std::unexpected(e2e::E2eError::storage(exists.error().text()));
  // No stored group is a normal answer, kept apart from a storage error.
  if (!*exists) return std::optional<std::vector<std::uint8_t>>{};
  return std::optional<std::vector<std::uint8_t>>{std::move(id)};
}

Task<Result<void>> start_chat_encryption(ChatCore&, const Uuid&) {
  co_return std::unexpected(ClientError::code("client.unsupported"));
}

}  // namespace murmelo::core
