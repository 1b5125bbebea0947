#pragma once
// Loading the details of chats the user interface is about to show.
//
// Threading: a task on the runtime; no lock is held across a request.

#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// Loads the details of up to 20 listed chats that have none yet, one after another;
// the first failure stops and is answered.
Task<Result<void>> chat_load_details(ChatParts chat, std::vector<Uuid> conversation_ids);

}  // namespace murmelo::core
