#pragma once
// The local message search of encrypted chats: one FTS5 query over the normalised
// search keys of the local history, the query's filters applied in memory, each hit
// filled from its decrypted copy; and where a search text occurs in a message
// (UTF-16 code units of the message's own text).
//
// Threading: blocking, on the calling task; the key block and the store lock are
// taken one after the other, never together.

#include <optional>
#include <string>
#include <vector>

#include "e2e_engine/search/records.h"
#include "history_store/rows.h"

namespace murmelo::core {

// The page of a query without a limit, as the service pages it.
inline constexpr std::uint32_t kDefaultSearchPage = 20;

struct LocalSearchHit {
  Uuid id;
  Uuid conversation_id;
  std::int64_t seq = 0;
  std::int64_t created_at_ms = 0;
};

// Never fails: a failure gives an empty list (logged when the store fails).
std::vector<Message> search_local_messages(SessionCore& session, const SearchQuery& query);
std::vector<Message> search_local_messages(const HistoryAccount& account, const SearchQuery& query);

// One page of the local hits, from the query's offset, with the count of all of them:
// the counts come from one statement, and only the page's rows are decoded.
struct LocalSearchPage {
  std::vector<Message> items;
  std::uint32_t total = 0;  // every hit that passes the filters
  std::uint32_t files = 0;  // of them, those with files (counted when the query asks facets)
  std::uint32_t media = 0;  // of them, those with pictures or videos (the same)
  bool more = false;        // hits follow this page
};
LocalSearchPage search_local_page(SessionCore& session, const SearchQuery& query, std::uint32_t page);
LocalSearchPage search_local_page(const HistoryAccount& account, const SearchQuery& query, std::uint32_t page);
// The page size a query asks for (the service's when it names none).
std::uint32_t local_page_size(const SearchQuery& query);

// The FTS5 query of a search key; none without a usable positive term.
std::optional<std::string> fts_match_expression(std::string_view text);
LocalDbResult<std::vector<LocalSearchHit>> find_local_hits(sqlite::Database& db, const std::string& match,
                                                           const std::optional<Uuid>& conversation_id);

std::vector<std::u32string> highlight_terms(std::string_view q);
std::vector<TextRange> highlight_ranges(const std::optional<std::string>& text, const std::vector<std::u32string>& terms);

}  // namespace murmelo::core
