#pragma once
// One conversation's details and one page of its members, fetched from the service, and the one send-and-decode step of every call whose answer is a
// conversation. These only fetch and decode: the caller passes the current bearer
// token and decides what an error means (ending the session after a 401 included).
//
// Each function builds its request at once (the token is copied into it), so neither
// the context nor the token needs to outlive the call; the returned task owns the
// request. Every answer that does not decode is "client.protocol" with "could not
// decode the response"; transport and status errors pass through unchanged.

#include <optional>
#include <string_view>
#include <vector>

#include "api/api_context.h"
#include "api/client_error.h"
#include "model/conversation.h"
#include "model/page_records.h"
#include "runtime/runtime.h"

namespace murmelo::core {

// Sends a request prepared with the bearer header (and a JSON body where the endpoint
// takes one) and reads its 2xx answer as exactly one Conversation.
Task<Result<Conversation>> send_decode_conversation(HttpRequest request);

// GET v1/conversations/{id}.
Task<Result<Conversation>> get_conversation(const ApiContext& api, std::string_view token,
                                            const Uuid& conversation_id);

// GET v1/conversations/{id}/members with ("q", query) when the query is not blank (sent
// untrimmed), then ("cursor", cursor) when given; no page size.
Task<Result<Page<Member>>> get_conversation_members(const ApiContext& api, std::string_view token,
                                                    std::string_view query, const Uuid& conversation_id,
                                                    std::optional<std::string_view> cursor);

}  // namespace murmelo::core
