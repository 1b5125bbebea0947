#pragma once
// A chat's history, one page at a time. Like the conversation fetches this only
// fetches and decodes; the caller passes the token and handles what
// an error means. The request is built at once and owned by the returned task.

#include <cstdint>
#include <string_view>

#include "api/api_context.h"
#include "api/client_error.h"
#include "model/page_records.h"
#include "runtime/runtime.h"

namespace murmelo::core {

// Where a history page lies: the newest messages, or before, after or around a seq.
enum class MessagePageMode { newest, before_seq, after_seq, around_seq };

// GET v1/conversations/{id}/messages?limit=N, then, except for newest, the one key of
// the mode with `seq` ("limit=50&before_seq=120"). `seq` is not sent for newest.
Task<Result<MessagePage>> get_message_page(const ApiContext& api, std::string_view token,
                                           const Uuid& conversation_id, MessagePageMode mode, std::int64_t seq,
                                           std::uint32_t limit);

}  // namespace murmelo::core
