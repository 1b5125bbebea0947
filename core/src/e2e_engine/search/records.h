/*
 * Plain value types that carry a message search from the query to the answer page, with the JSON
 * mappings of the parts beside them. The query goes both to the local search and, as query pairs,
 * to the service; the answers of both sides meet in one MessageSearchResults. That outer type has
 * no json_record: its reader and writer are the functions declared at the end, so a new member has
 * to be added there by hand.
 */
#pragma once
// The argument and answer of chat_search: the query, one page of results with the
// places the text matched (UTF-16 code units of the marked text) and the per-kind
// counts; read from the user interface and from the service, written for the
// user interface.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "model/message.h"

namespace murmelo::core {

// A new kind needs its name both in json_enum and in search_kind_text, since the first reads the
// query and the second writes it for the service.
enum class SearchKind { files, media, links };
constexpr auto json_enum(json::Tag<SearchKind>) {
  return json::enumeration<SearchKind>(
      "SearchKind", {{SearchKind::files, "files"}, {SearchKind::media, "media"}, {SearchKind::links, "links"}});
}
std::string_view search_kind_text(SearchKind kind);

// Empty optionals and zero numbers mean "not asked" and are left out of the request to the
// service.
struct SearchQuery {
  std::string q;
  std::optional<Uuid> conversation_id;
  std::optional<Uuid> from;
  // `after` and `before` are kept as text and passed to the service unchanged; reading the query
  // does not check them as dates.
  std::optional<std::string> after;
  std::optional<std::string> before;
  std::optional<SearchKind> kind;
  bool newest = false;
  // Applied to the service's hits and to the local hits separately, so one offset names the same
  // page on both sides.
  std::uint32_t offset = 0;
  // Zero means the query names no size. A search that the service answers too uses at most 50.
  std::uint32_t limit = 0;
  bool facets = false;
  friend bool operator==(const SearchQuery&, const SearchQuery&) = default;
};
// Only `q` must be present. The names here are the ones read_search_query gives to array places,
// so renaming one means changing both.
constexpr auto json_record(json::Tag<SearchQuery>) {
  return json::record("SearchQuery", json::required("q", &SearchQuery::q),
                      json::optional("conversation_id", &SearchQuery::conversation_id),
                      json::optional("from", &SearchQuery::from), json::optional("after", &SearchQuery::after),
                      json::optional("before", &SearchQuery::before), json::optional("kind", &SearchQuery::kind),
                      json::defaulted("newest", &SearchQuery::newest), json::defaulted("offset", &SearchQuery::offset),
                      json::defaulted("limit", &SearchQuery::limit), json::defaulted("facets", &SearchQuery::facets));
}

// A run of matched text: "tax" in "My tax" is start 3, len 3. Counted in UTF-16 units, a character
// outside the basic plane takes two.
struct TextRange {
  std::uint32_t start = 0;
  std::uint32_t len = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};
constexpr auto json_record(json::Tag<TextRange>) {
  return json::record("TextRange", json::required("start", &TextRange::start), json::required("len", &TextRange::len));
}

// The matches that belong to one attachment of a message, named by its id.
struct FileHighlight {
  Uuid attachment_id;
  std::vector<TextRange> ranges;
  friend bool operator==(const FileHighlight&, const FileHighlight&) = default;
};
constexpr auto json_record(json::Tag<FileHighlight>) {
  return json::record("FileHighlight", json::required("attachment_id", &FileHighlight::attachment_id),
                      json::required("ranges", &FileHighlight::ranges));
}

// Either list may be missing in a reply and then reads as empty. Local hits fill only `body`.
struct SearchHighlights {
  std::vector<TextRange> body;
  std::vector<FileHighlight> files;
  friend bool operator==(const SearchHighlights&, const SearchHighlights&) = default;
};
constexpr auto json_record(json::Tag<SearchHighlights>) {
  return json::record("SearchHighlights", json::defaulted("body", &SearchHighlights::body),
                      json::defaulted("files", &SearchHighlights::files));
}

// Hit counts by kind. When facets are present in a reply, all four counts must be there. Local
// hits add to `all`, `files` and `media`, while `links` holds only what the service counted.
struct SearchFacets {
  std::uint32_t all = 0;
  std::uint32_t files = 0;
  std::uint32_t media = 0;
  std::uint32_t links = 0;
  friend bool operator==(const SearchFacets&, const SearchFacets&) = default;
};
constexpr auto json_record(json::Tag<SearchFacets>) {
  return json::record("SearchFacets", json::required("all", &SearchFacets::all),
                      json::required("files", &SearchFacets::files), json::required("media", &SearchFacets::media),
                      json::required("links", &SearchFacets::links));
}

struct MessageSearchResults {
  std::vector<Message> items;
  // Counts hits over all pages, so it is usually larger than items.size().
  std::uint32_t estimated_total = 0;
  // The offset to ask for next; unset when no hits follow.
  std::optional<std::uint32_t> next_offset;
  // Keyed by message id, so the order of `items` can change without touching it.
  std::map<Uuid, SearchHighlights> highlights;
  std::optional<SearchFacets> facets;
  friend bool operator==(const MessageSearchResults&, const MessageSearchResults&) = default;
};

// The command's argument; the error text names what is wrong.
json::Result<SearchQuery> read_search_query(const boost::json::value& value);
// A service reply.
json::Result<MessageSearchResults> read_search_results(std::string_view text);
// Writes the object form even when the results were read from an array.
std::string write_search_results(const MessageSearchResults& results);

}  // namespace murmelo::core
