#pragma once
// The chat list fetched from the service. Like the conversation fetches this only
// fetches and decodes: the caller passes the current bearer token and decides what an
// error means. The request is built at once and owned by the returned task; an answer
// that does not decode is "client.protocol" with "could not decode the response".

#include <string_view>
#include <vector>

#include "api/api_context.h"
#include "api/client_error.h"
#include "model/conversation.h"
#include "runtime/runtime.h"

namespace murmelo::core {

// GET v1/conversations: the account's chat list, in the service's order.
Task<Result<std::vector<ConversationSummary>>> get_chat_list(const ApiContext& api, std::string_view token);

}  // namespace murmelo::core
