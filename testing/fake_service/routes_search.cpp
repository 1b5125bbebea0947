// Message search: GET v1/search/messages over the chats the caller belongs to. The
// service cannot read encrypted chats, so their messages are never found here; hidden,
// deleted and cleared messages are not either. Matching is case-insensitive per word:
// every word of q must start a word of the body or of one of the message's file names.
// Results come newest first (the service ranks no relevance).

#include <algorithm>
#include <cctype>
#include <string_view>

#include "fake_service/records.h"
#include "fake_service/service.h"

namespace vy::testing::fake {

namespace {

namespace json = boost::json;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || (static_cast<unsigned char>(c) & 0x80); }

// UTF-16 code units of UTF-8 text: one per character, two beyond the Basic Multilingual Plane.
std::size_t utf16_units(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;
    n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

// The ranges, in UTF-16 code units as the client counts them, where `term` begins a
// word of `low` (text lower-cased byte for byte, so its offsets are the text's own).
json::array word_starts(const std::string& low, const std::string& term) {
  json::array ranges;
  for (std::size_t p = low.find(term); p != std::string::npos; p = low.find(term, p + 1)) {
    if (p > 0 && word_char(low[p - 1])) continue;
    ranges.push_back(json::object{{"start", utf16_units(std::string_view(low).substr(0, p))}, {"len", utf16_units(term)}});
  }
  return ranges;
}

struct NamedFile {
  std::string id;
  std::string name;
  std::string content_type;
};

// The message's files: the one file of a single-file send, or each of an album's.
std::vector<NamedFile> files_of(const Message& m) {
  std::vector<NamedFile> out;
  auto add = [&](const json::value& v) {
    if (!v.is_object()) return;
    const auto& o = v.as_object();
    NamedFile f;
    if (const auto* id = o.if_contains("id"); id && id->is_string()) f.id = std::string(id->as_string());
    if (const auto* n = o.if_contains("filename"); n && n->is_string()) f.name = std::string(n->as_string());
    if (const auto* t = o.if_contains("content_type"); t && t->is_string()) f.content_type = std::string(t->as_string());
    out.push_back(std::move(f));
  };
  if (auto it = m.parts.find("attachment"); it != m.parts.end()) add(it->value());
  if (auto it = m.parts.find("attachments"); it != m.parts.end() && it->value().is_array())
    for (const auto& a : it->value().as_array()) add(a);
  return out;
}

// Every word of the query begins a word of the text or of a file name; where, per place.
bool matches(const std::string& body, const std::vector<NamedFile>& files, const std::vector<std::string>& terms,
             json::array& body_ranges, json::array& file_ranges) {
  const std::string low = lower(body);
  std::vector<json::array> per_file(files.size());
  for (const auto& t : terms) {
    json::array in_body = word_starts(low, t);
    bool found = !in_body.empty();
    for (auto& r : in_body) body_ranges.push_back(std::move(r));
    for (std::size_t i = 0; i < files.size(); ++i) {
      json::array in_name = word_starts(lower(files[i].name), t);
      found = found || !in_name.empty();
      for (auto& r : in_name) per_file[i].push_back(std::move(r));
    }
    if (!found) return false;
  }
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!per_file[i].empty())
      file_ranges.push_back(json::object{{"attachment_id", files[i].id}, {"ranges", std::move(per_file[i])}});
  return true;
}

bool is_media(const std::vector<NamedFile>& files) {
  return std::any_of(files.begin(), files.end(), [](const NamedFile& f) {
    return f.content_type.starts_with("image/") || f.content_type.starts_with("video/");
  });
}

std::optional<std::uint32_t> number(const std::string* v) {
  if (!v) return std::uint32_t{0};
  if (v->empty() || v->size() > 9 || !std::all_of(v->begin(), v->end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(*v));
}

Response search_messages(Ctx& ctx) {
  const std::string* q = ctx.req.query_value("q");
  if (!q) return ctx.problem(400, "request.invalid");
  const std::string* chat = ctx.req.query_value("conversation_id");
  const std::string* from = ctx.req.query_value("from");
  const std::string* after = ctx.req.query_value("after");
  const std::string* before = ctx.req.query_value("before");
  const std::string* kind = ctx.req.query_value("kind");
  const std::string* sort = ctx.req.query_value("sort");
  const std::string* facets = ctx.req.query_value("facets");
  auto offset = number(ctx.req.query_value("offset"));
  auto limit = number(ctx.req.query_value("limit"));
  if (!offset || !limit || *limit > 50) return ctx.problem(400, "request.invalid");
  if (kind && *kind != "files" && *kind != "media" && *kind != "links") return ctx.problem(400, "request.invalid");
  if ((sort && *sort != "newest") || (facets && *facets != "kinds")) return ctx.problem(400, "request.invalid");
  if (chat) {
    auto it = ctx.w.conversations.find(lower(*chat));
    if (it == ctx.w.conversations.end() || !it->second.member(ctx.me->id)) return ctx.problem(404, "conversation.not_found");
  }
  const std::vector<std::string> terms = words(lower(*q));

  struct Hit {
    const Conversation* c;
    const Message* m;
    json::array ranges;
    json::array file_ranges;
  };
  std::vector<Hit> hits;
  std::uint32_t with_files = 0, with_media = 0;
  for (const auto& [id, c] : ctx.w.conversations) {
    if (c.encrypted || !c.member(ctx.me->id) || (chat && lower(*chat) != id)) continue;
    for (const auto& m : c.messages) {
      if (m.deleted_at || m.hidden_for.count(ctx.me->id) || m.seq <= c.cleared_seq) continue;
      if (from && lower(*from) != m.sender_id) continue;
      if ((after && m.created_at < *after) || (before && m.created_at >= *before)) continue;
      const auto files = files_of(m);
      if (!m.body && files.empty()) continue;
      json::array ranges, file_ranges;
      if (terms.empty() || !matches(m.body.value_or(""), files, terms, ranges, file_ranges)) continue;
      const bool media = is_media(files);
      if (!files.empty()) ++with_files;
      if (media) ++with_media;
      if (kind && *kind == "files" && files.empty()) continue;
      if (kind && *kind == "media" && !media) continue;
      if (kind && *kind == "links" && m.links.empty()) continue;
      hits.push_back(Hit{&c, &m, std::move(ranges), std::move(file_ranges)});
    }
  }
  // Newest first, as sort=newest asks too.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return a.m->created_at != b.m->created_at ? a.m->created_at > b.m->created_at : a.m->seq > b.m->seq;
  });
  const std::uint32_t page = *limit == 0 ? 20 : *limit;
  json::array items;
  json::object highlights;
  for (std::size_t i = *offset; i < hits.size() && items.size() < page; ++i) {
    items.push_back(message_json(ctx.w, *hits[i].c, *hits[i].m, ctx.me->id));
    highlights[hits[i].m->id] = json::object{{"body", hits[i].ranges}, {"files", hits[i].file_ranges}};
  }
  json::object out{{"items", std::move(items)}, {"estimated_total", hits.size()}, {"highlights", std::move(highlights)}};
  const std::size_t next = *offset + page;
  out["next_offset"] = next < hits.size() ? json::value(next) : json::value(nullptr);
  if (facets) out["facets"] = json::object{{"all", hits.size()}, {"files", with_files}, {"media", with_media}, {"links", 0}};
  return Response::json(200, std::move(out));
}

}  // namespace

void add_search_routes(std::vector<Route>& r) { r.push_back({"GET", "v1/search/messages", true, search_messages}); }

}  // namespace vy::testing::fake
