#pragma once
// chat_search's work: the service's message search (GET v1/search/messages) and the
// flow that adds the local hits of encrypted chats to its first page, answers from
// them alone for an encrypted chat, and stands in with them when the service cannot
// be reached.
//
// Threading: any number of searches at once; no lock is held across the request.

#include "api/api_context.h"
#include "e2e_engine/search/local_search.h"
#include "e2e_engine/search/records.h"
#include "session/session_state.h"

namespace murmelo::core {

struct ChatParts;

// The query pairs of a search, in the service's order.
QueryPairs search_query_pairs(const SearchQuery& query);
Task<Result<MessageSearchResults>> fetch_search_results(const ApiContext& api, std::string_view token,
                                                        const SearchQuery& query);

// The local page of the same offset joins the service's page, after its items (or by
// time when `newest`); the counts take every local hit, and the paging goes on while
// either side has more. `page` is the size both were asked for.
void merge_search_results(MessageSearchResults& results, LocalSearchPage local, const SearchQuery& query,
                          std::uint32_t page);

Task<Result<MessageSearchResults>> search_messages(ChatParts chat, SearchQuery query);

}  // namespace murmelo::core
