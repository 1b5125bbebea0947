#pragma once
// Pinning and unpinning a message on the service (the `chat_pin` command's body): the
// changed message that the service answers is applied like any other change, which
// also keeps a loaded pinned list in step.

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// PUT (on) or DELETE v1/messages/{id}/pin, then apply_message with the answer.
Task<Result<void>> pin_message(ChatParts chat, const Uuid& message_id, bool on);

}  // namespace murmelo::core
