#pragma once
// What device linking needs of work that other parts own: the e2e worker's state
// (reset_e2e_worker, through the engine's own handle) and whether a chat's group
// loads here (chat_group_loads). The group members and the local
// encrypted history come from e2e_groups/joins.h and history/ directly.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "chat/state/chat_parts.h"
#include "e2e_engine/link/moved.h"
#include "e2e_engine/identity/engine_slot.h"
#include "local_db/local_db.h"
#include "sqlite/database.h"

namespace murmelo::core {

// Stop flag off, failed passes 0, call keys not current; nothing without an engine.
void reset_e2e_worker(ChatParts chat);

// Whether the engine holds the chat's group and it loads.
bool chat_group_loads(OpenEngine& engine, const Uuid& chat);

}  // namespace murmelo::core
