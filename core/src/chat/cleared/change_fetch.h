#pragma once
// A chat's change feed, one page at a time. Like the conversation fetches this only
// fetches and decodes; the caller passes the token and handles what an error means.
// The request is built at once and owned by the returned task.

#include <cstdint>
#include <string_view>

#include "api/api_context.h"
#include "api/client_error.h"
#include "model/page_records.h"
#include "runtime/runtime.h"

namespace murmelo::core {

// GET v1/conversations/{id}/changes?after_rev=R&limit=N.
Task<Result<MessageChanges>> get_message_changes(const ApiContext& api, std::string_view token,
                                                 const Uuid& conversation_id, std::int64_t after_rev,
                                                 std::uint32_t limit);

}  // namespace murmelo::core
