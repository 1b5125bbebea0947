/*
 * Casts the chat's encryption port to its EngineHandle, null otherwise.
 */
#include "e2e_engine/identity/engine_handle.h"

namespace murmelo::core {

EngineHandle* engine_of(ChatParts chat) { return dynamic_cast<EngineHandle*>(&chat.e2e); }

}  // namespace murmelo::core
