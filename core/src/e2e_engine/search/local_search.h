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

#include "chat/local_history/rows.h"
#include "e2e_engine/search/records.h"

namespace murmelo::core {

inline constexpr std::int64_t kLocalSearchRowLimit = 500;

struct LocalSearchHit {
  Uuid id;
  Uuid conversation_id;
  std::int64_t seq = 0;
  std::int64_t created_at_ms = 0;
};

// Never fails: a failure gives an empty list (logged when the store fails).
std::vector<Message> search_local_messages(SessionCore& session, const SearchQuery& query);
std::vector<Message> search_local_messages(const HistoryAccount& account, const SearchQuery& query);

// The FTS5 query of a search key; none without a usable positive term.
std::optional<std::string> fts_match_expression(std::string_view text);
LocalDbResult<std::vector<LocalSearchHit>> find_local_hits(sqlite::Database& db, const std::string& match,
                                                           const std::optional<Uuid>& conversation_id);

std::vector<std::u32string> highlight_terms(std::string_view q);
std::vector<TextRange> highlight_ranges(const std::optional<std::string>& text, const std::vector<std::u32string>& terms);

}  // namespace murmelo::core
