/*
 * Reads search queries and result pages from JSON and writes result pages back out. Both readers
 * accept an object or a positional array; an array is first turned into the object with the same
 * members, so one path does the checking. Failures come back as a json::Error and never as a
 * half-filled value. The positional key lists must stay in step with the members they name.
 */
#include "e2e_engine/search/records.h"

namespace murmelo::core {

namespace {

json::Error search_error(std::string reason) { return json::Error{json::ErrorKind::invalid_value, "", std::move(reason)}; }

// Leaves `out` at the caller's default when the member is absent or null; a value that is present
// but of the wrong type is an error.
template <class T>
json::Result<void> read_member(const boost::json::object& obj, std::string_view key, T& out) {
  auto it = obj.find(key);
  // Null counts as absent because a positional reply needs something to fill a skipped place: in
  // [items, 3, null, highlights] the null leaves next_offset unset.
  if (it == obj.end() || it->value().is_null()) return {};
  auto v = json::read_value<T>(it->value(), json::Rules::stored);
  if (!v) return std::unexpected(v.error());
  out = std::move(*v);
  return {};
}

}  // namespace

// These texts go into the service's query string and must match the names json_enum reads.
std::string_view search_kind_text(SearchKind kind) {
  switch (kind) {
    case SearchKind::files: return "files";
    case SearchKind::media: return "media";
    case SearchKind::links: return "links";
  }
  return "files";
}

// An array is rebuilt as an object and read by a second call, which cannot recurse again. ["tax"]
// becomes {"q": "tax"}, so the places left off the end keep their defaults.
json::Result<SearchQuery> read_search_query(const boost::json::value& value) {
  if (value.is_array()) {
    const auto& a = value.as_array();
    // The upper bound keeps kKeys[i] inside its ten entries; change both together.
    if (a.empty() || a.size() > 10) return std::unexpected(search_error("a query array holds one to ten values"));
    // The order is the array format itself: a new key may only go at the end, or existing arrays
    // change meaning.
    static constexpr std::string_view kKeys[] = {"q",    "conversation_id", "from",   "after", "before",
                                                 "kind", "newest",          "offset", "limit", "facets"};
    boost::json::object obj;
    for (std::size_t i = 0; i < a.size(); ++i) obj[kKeys[i]] = a[i];
    return read_search_query(boost::json::value(std::move(obj)));
  }
  return json::read_value<SearchQuery>(value, json::Rules::stored);
}

json::Result<MessageSearchResults> read_search_results(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  boost::json::value root = std::move(*parsed);
  if (root.is_array()) {
    const auto& a = root.as_array();
    static constexpr std::string_view kKeys[] = {"items", "estimated_total", "next_offset", "highlights", "facets"};
    // Checked before the loop, which indexes the five keys. A shorter array passes here and fails
    // below if items or estimated_total is missing.
    if (a.size() > 5) return std::unexpected(search_error("too many values"));
    boost::json::object obj;
    for (std::size_t i = 0; i < a.size(); ++i) obj[kKeys[i]] = a[i];
    // `a` refers into `root`, so the elements are copied out before `root` is replaced.
    root = std::move(obj);
  }
  if (!root.is_object()) return std::unexpected(search_error("the results are not an object"));
  const auto& obj = root.as_object();
  MessageSearchResults out;
  auto items = obj.find("items");
  if (items == obj.end() || !items->value().is_array()) return std::unexpected(search_error("missing field `items`"));
  // One unreadable message fails the whole page; none is skipped.
  for (const auto& m : items->value().as_array()) {
    auto message = read_message_value(m);
    if (!message) return std::unexpected(message.error());
    out.items.push_back(std::move(*message));
  }
  auto total = obj.find("estimated_total");
  if (total == obj.end()) return std::unexpected(search_error("missing field `estimated_total`"));
  auto t = json::read_value<std::uint32_t>(total->value(), json::Rules::stored);
  if (!t) return std::unexpected(t.error());
  out.estimated_total = *t;
  if (auto r = read_member(obj, "next_offset", out.next_offset); !r) return std::unexpected(r.error());
  if (auto r = read_member(obj, "highlights", out.highlights); !r) return std::unexpected(r.error());
  if (auto r = read_member(obj, "facets", out.facets); !r) return std::unexpected(r.error());
  return out;
}

// Writes all five members each time, with null for an unset next_offset or facets, which
// read_member takes back as unset.
std::string write_search_results(const MessageSearchResults& r) {
  json::Writer w;
  w.begin_object();
  w.key("items");
  write_message_list_json(r.items, w);
  w.key("estimated_total");
  w.unsigned_integer(r.estimated_total);
  w.key("next_offset");
  if (r.next_offset)
    w.unsigned_integer(*r.next_offset);
  else
    w.null();
  w.key("highlights");
  json::write(w, r.highlights);
  w.key("facets");
  if (r.facets)
    json::write(w, *r.facets);
  else
    w.null();
  w.end_object();
  return w.take();
}

}  // namespace murmelo::core
