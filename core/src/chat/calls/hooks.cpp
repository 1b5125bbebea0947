/*
 * Forwards two needs of calls: the group lookup goes to the e2e engine with the chat id as text,
 * and starting encryption goes to the overload taking the core's chat parts.
 */
#include "chat/calls/hooks.h"

#include "e2e_engine/groups/groups.h"

namespace murmelo::core {

e2e::E2eResult<std::optional<std::vector<std::uint8_t>>> group_for_chat(OpenEngine& engine,
                                                                        const Uuid& conversation_id) {
  return e2e::groups::group_for_chat(engine.store, conversation_id.to_string());
}

Task<Result<void>> start_chat_encryption(ChatCore& core, const Uuid& conversation_id) {
  co_return co_await start_chat_encryption(core.chat_parts(), conversation_id);
}

}  // namespace murmelo::core
