// Message search: GET v1/search/messages over the chats the caller belongs to. The
// service cannot read encrypted chats, so their messages are never found here; hidden,
// deleted and cleared messages are not either. Matching is case-insensitive per word
// (every word of q must start a word of the body).

#include <algorithm>
#include <cctype>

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

// Every word of the query begins a word of the text; the UTF-8 byte ranges of the hits.
bool matches(const std::string& text, const std::vector<std::string>& terms, json::array& ranges) {
  const std::string low = lower(text);
  for (const auto& t : terms) {
    bool found = false;
    for (std::size_t p = low.find(t); p != std::string::npos; p = low.find(t, p + 1)) {
      if (p > 0 && !std::isspace(static_cast<unsigned char>(low[p - 1]))) continue;
      found = true;
      ranges.push_back(json::object{{"start", p}, {"len", t.size()}});
    }
    if (!found) return false;
  }
  return true;
}

bool has_files(const Message& m) {
  auto it = m.parts.find("attachments");
  return it != m.parts.end() && it->value().is_array() && !it->value().as_array().empty();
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
  };
  std::vector<Hit> hits;
  std::uint32_t with_files = 0;
  for (const auto& [id, c] : ctx.w.conversations) {
    if (c.encrypted || !c.member(ctx.me->id) || (chat && lower(*chat) != id)) continue;
    for (const auto& m : c.messages) {
      if (m.deleted_at || m.hidden_for.count(ctx.me->id) || m.seq <= c.cleared_seq || !m.body) continue;
      if (from && lower(*from) != m.sender_id) continue;
      if ((after && m.created_at < *after) || (before && m.created_at >= *before)) continue;
      json::array ranges;
      if (terms.empty() || !matches(*m.body, terms, ranges)) continue;
      if (has_files(m)) ++with_files;
      if (kind && (*kind == "files" || *kind == "media") && !has_files(m)) continue;
      if (kind && *kind == "links" && m.links.empty()) continue;
      hits.push_back(Hit{&c, &m, std::move(ranges)});
    }
  }
  if (sort) std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.m->created_at > b.m->created_at; });
  const std::uint32_t page = *limit == 0 ? 20 : *limit;
  json::array items;
  json::object highlights;
  for (std::size_t i = *offset; i < hits.size() && items.size() < page; ++i) {
    items.push_back(message_json(ctx.w, *hits[i].c, *hits[i].m, ctx.me->id));
    highlights[hits[i].m->id] = json::object{{"body", hits[i].ranges}, {"files", json::array{}}};
  }
  json::object out{{"items", std::move(items)}, {"estimated_total", hits.size()}, {"highlights", std::move(highlights)}};
  const std::size_t next = *offset + page;
  out["next_offset"] = next < hits.size() ? json::value(next) : json::value(nullptr);
  if (facets) out["facets"] = json::object{{"all", hits.size()}, {"files", with_files}, {"media", 0}, {"links", 0}};
  return Response::json(200, std::move(out));
}

}  // namespace

void add_search_routes(std::vector<Route>& r) { r.push_back({"GET", "v1/search/messages", true, search_messages}); }

}  // namespace vy::testing::fake
