// The chat view's routes: forwarding, a chat's shared content by kind, the saved
// chat and the look-up of one user.

#include <algorithm>
#include <charconv>

#include "fake_service/records.h"
#include "fake_service/service.h"

namespace vy::testing::fake {

// Stores a new message and tells every member's sessions (routes_chat.cpp).
Message& deliver_message(Service& service, World& w, Conversation& c, Message m);

namespace {

namespace json = boost::json;

// The most messages one forward request may carry. A list of 100 passes, while 101 or an empty
// list is refused with forward.count.
constexpr std::size_t kMaxForward = 100;
constexpr std::int64_t kSharedDefault = 60;
constexpr std::int64_t kSharedMax = 100;

// Returns null both for an unknown chat and for one the caller does not belong to, so handlers
// answer the same 404 and do not reveal that the chat exists. The id is lowercased first, so the
// look-up matches only keys stored in lower case.
Conversation* member_chat(Ctx& ctx, const std::string& id) {
  auto it = ctx.w.conversations.find(lower_ascii(id));
  if (it == ctx.w.conversations.end() || !it->second.member(ctx.me->id)) return nullptr;
  return &it->second;
}

// A viewer's clear point hides by sequence: with cleared_seq 5, message 5 is gone and 6 still
// shows. Separately, a message can be hidden for single users.
bool visible(const Conversation& c, const Message& m, const std::string& viewer) {
  return m.seq > c.cleared_seq && !m.hidden_for.count(viewer);
}

// The message as a member sees it, found in any of the caller's chats.
std::pair<Conversation*, const Message*> find_message(Ctx& ctx, const std::string& id) {
  for (auto& [cid, c] : ctx.w.conversations) {
    if (!c.member(ctx.me->id)) continue;
    for (const auto& m : c.messages)
      if (m.id == id && visible(c, m, ctx.me->id)) return {&c, &m};
  }
  return {nullptr, nullptr};
}

// Works in two passes: every item is checked and resolved first, then the copies are delivered. A
// bad item anywhere in the list therefore fails the request before anything is stored. Copies are
// delivered and returned in request order.
Response forward(Ctx& ctx) {
  Conversation* target = member_chat(ctx, ctx.params.at(0));
  if (!target) return ctx.problem(404, "conversation.not_found");
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  auto items = body->find("items");
  auto silent = get_bool(*body, "silent");
  // The silent flag must be present, but false is a valid value; the test here is for a missing
  // flag, not for its setting.
  if (items == body->end() || !items->value().is_array() || !silent) return ctx.problem(400, "request.invalid");
  const auto& list = items->value().as_array();
  if (list.empty() || list.size() > kMaxForward) return ctx.problem(400, "forward.count");
  if (target->encrypted || target->kind == "dm") return ctx.problem(403, "forward.not_allowed");

  std::vector<std::pair<const Message*, std::string>> sources;
  for (const auto& v : list) {
    if (!v.is_object()) return ctx.problem(400, "request.invalid");
    auto message_id = get_string(v.as_object(), "message_id");
    auto client_id = get_string(v.as_object(), "client_msg_id");
    if (!message_id || !client_id || !looks_like_uuid(*message_id) || !looks_like_uuid(*client_id))
      return ctx.problem(400, "request.invalid");
    auto [from, m] = find_message(ctx, lower_ascii(*message_id));
    if (!m || m->deleted_at) return ctx.problem(404, "message.not_found");
    // The source chat is checked per item, because one request may gather messages from several
    // chats; a single encrypted source refuses the whole list.
    if (from->encrypted) return ctx.problem(403, "forward.not_allowed");
    sources.emplace_back(m, lower_ascii(*client_id));
  }
  json::array copies;
  for (const auto& [m, client_id] : sources) {
    Message copy;
    copy.sender_id = ctx.me->id;
    copy.client_msg_id = client_id;
    copy.kind = m->kind;
    copy.body = m->body;
    copy.silent = *silent;
    copy.parts = m->parts;
    // Pins belong to the message in its old chat, so the copy must not arrive already pinned.
    copy.parts.erase("pinned_at");
    copy.parts.erase("pinned_by");
    json::object origin;
    origin["sender_id"] = m->sender_id;
    origin["message_id"] = m->id;
    origin["sent_at"] = m->created_at;
    // Assignment replaces any forwarded_from copied along with the parts. Forwarding a forward
    // thus names the message just copied, not the first in the chain.
    copy.parts["forwarded_from"] = std::move(origin);
    Message& stored = deliver_message(ctx.service, ctx.w, *target, std::move(copy));
    copies.emplace_back(message_json(ctx.w, *target, stored, ctx.me->id));
  }
  json::object o;
  o["items"] = std::move(copies);
  return Response::json(200, o);
}

// Gives an empty string when the type is absent or not a string, so the attachment still counts as
// a file in file_types.
std::string content_type_of(const json::value& attachment) {
  if (!attachment.is_object()) return {};
  auto it = attachment.as_object().find("content_type");
  return it != attachment.as_object().end() && it->value().is_string() ? std::string(it->value().as_string())
                                                                        : std::string();
}

// The content types of a message's files, seeded in its parts.
std::vector<std::string> file_types(const Message& m) {
  std::vector<std::string> out;
  if (auto it = m.parts.find("attachments"); it != m.parts.end() && it->value().is_array())
    for (const auto& a : it->value().as_array()) out.push_back(content_type_of(a));
  if (auto it = m.parts.find("attachment"); it != m.parts.end() && it->value().is_object())
    out.push_back(content_type_of(it->value()));
  return out;
}

// The order of tests matters. Links are judged before voice messages are ruled out, so a voice
// message with links still appears under links. One image or video makes the whole message media:
// an image plus a PDF is listed under media and not under files.
bool of_kind(const Message& m, std::string_view kind) {
  if (kind == "voice") return m.kind == "voice";
  if (kind == "links") return !m.links.empty();
  if (m.kind == "voice") return false;
  const auto types = file_types(m);
  const bool media = std::any_of(types.begin(), types.end(), [](const std::string& t) {
    return t.starts_with("image/") || t.starts_with("video/");
  });
  if (kind == "media") return media;
  return !types.empty() && !media;  // files
}

Response shared(Ctx& ctx) {
  Conversation* c = member_chat(ctx, ctx.params.at(0));
  if (!c) return ctx.problem(404, "conversation.not_found");
  const std::string* type = ctx.req.query_value("type");
  if (!type || (*type != "media" && *type != "files" && *type != "voice" && *type != "links"))
    return ctx.problem(400, "request.invalid");
  // Parses a whole number from the query, using the fallback only when the key is absent. Empty
  // text, trailing characters as in "12abc", or a value too large for 64 bits sets bad.
  auto number = [&](std::string_view key, std::int64_t fallback, bool& bad) {
    const std::string* v = ctx.req.query_value(key);
    if (!v) return fallback;
    std::int64_t out = 0;
    auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
    if (ec != std::errc() || p != v->data() + v->size()) bad = true;
    return out;
  };
  bool bad = false;
  std::int64_t limit = number("limit", kSharedDefault, bad);
  const std::int64_t before = number("before_seq", INT64_MAX, bad);
  if (bad || limit < 1) return ctx.problem(400, "request.invalid");
  // Too large a limit is lowered, not refused: 500 becomes 100, while 0 has already been answered
  // with 400.
  limit = std::min(limit, kSharedMax);
  json::array items;
  bool more = false;
  // Walks from the end of the list backwards, with before_seq exclusive. For matching messages 1
  // to 5, limit 2 and before_seq 5, it returns 4 and 3, then meets 2 and sets has_more. Passing 3
  // as the next before_seq continues without overlap.
  for (auto it = c->messages.rbegin(); it != c->messages.rend(); ++it) {
    if (it->seq >= before || !visible(*c, *it, ctx.me->id) || !of_kind(*it, *type)) continue;
    if (static_cast<std::int64_t>(items.size()) == limit) {
      more = true;
      break;
    }
    items.emplace_back(message_json(ctx.w, *c, *it, ctx.me->id));
  }
  json::object o;
  o["items"] = std::move(items);
  o["has_more"] = more;
  return Response::json(200, o);
}

// Returns the caller's saved chat, creating it on first use, so this GET can change the world.
// Later calls find the stored chat and return it again.
Response saved(Ctx& ctx) {
  const std::string& me = ctx.me->id;
  for (auto& [id, c] : ctx.w.conversations)
    if (c.kind == "saved" && c.member(me)) return Response::json(200, conversation_json(ctx.w, c, me));
  Conversation c;
  c.id = new_uuid();
  c.kind = "saved";
  c.created_by = me;
  c.created_at = ctx.w.now_text();
  Member self;
  self.user_id = me;
  c.members.push_back(self);
  const std::string id = c.id;
  Conversation& stored = ctx.w.conversations[id] = std::move(c);
  // Built from the stored element, since the local chat has been moved from.
  return Response::json(200, conversation_json(ctx.w, stored, me));
}

// A deleted account gets the same 404 as an unknown id.
Response user(Ctx& ctx) {
  const Account* a = ctx.w.account(lower_ascii(ctx.params.at(0)));
  if (!a || a->deleted) return ctx.problem(404, "user.not_found");
  return Response::json(200, user_json(ctx.w, *a));
}

}  // namespace

// The chat and saved handlers read ctx.me without a null check, so a caller must be set before
// they run.
void add_chat_view_routes(std::vector<Route>& r) {
  r.push_back({"POST", "v1/conversations/{}/forward", true, forward});
  r.push_back({"GET", "v1/conversations/{}/shared", true, shared});
  r.push_back({"GET", "v1/me/saved", true, saved});
  r.push_back({"GET", "v1/users/{}", true, user});
}

}  // namespace vy::testing::fake
