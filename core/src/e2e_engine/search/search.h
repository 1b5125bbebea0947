#pragma once
// chat_search's work: the service's message search (GET v1/search/messages) and the
// flow that adds the local hits of encrypted chats to its first page, answers from
// them alone for an encrypted chat, and stands in with them when the service cannot
// be reached.
//
// Threading: any number of searches at once; no lock is held across the request.

#include "api/api_context.h"
#include "e2e_engine/search/records.h"
#include "session/session_state.h"

namespace murmelo::core {

struct ChatParts;

// The query pairs of a search, in the service's order.
QueryPairs search_query_pairs(const SearchQuery& query);
Task<Result<MessageSearchResults>> fetch_search_results(const ApiContext& api, std::string_view token,
                                                        const SearchQuery& query);

// Local hits join only the first page, after the service's (or by time when `newest`).
void merge_search_results(MessageSearchResults& results, std::vector<Message> local, const SearchQuery& query);

Task<Result<MessageSearchResults>> search_messages(ChatParts chat, SearchQuery query);

}  // namespace murmelo::core
