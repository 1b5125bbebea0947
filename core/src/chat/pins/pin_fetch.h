#pragma once
// A chat's pinned messages and pinning one message, fetched and decoded like the
// other chat fetches: the caller passes the token and decides what an error means.

#include <string_view>
#include <vector>

#include "api/api_context.h"
#include "api/client_error.h"
#include "model/message.h"
#include "runtime/runtime.h"

namespace murmelo::core {

// GET v1/conversations/{id}/pins: the {items} answer, in the service's order.
Task<Result<std::vector<Message>>> get_pinned_messages(const ApiContext& api, std::string_view token,
                                                       const Uuid& conversation_id);

// PUT (on) or DELETE (off) v1/messages/{id}/pin, no body: the changed message.
Task<Result<Message>> set_message_pin(const ApiContext& api, std::string_view token, const Uuid& message_id,
                                      bool on);

}  // namespace murmelo::core
