// People and safety routes: the blocked list, contacts, the people lookup, reports
// and the answers to message requests, with the rules a real service enforces.

#include <algorithm>

#include "fake_service/realtime_frames.h"
#include "fake_service/records.h"
#include "fake_service/service.h"

namespace vy::testing::fake {

// Keeps blocks, contacts and reports in w.people and answers questions about them for the request
// handlers. Blocks are stored one way, under the person who set them, so this check looks in both
// directions while has_blocked() looks in one. Contacts are one-way as well: being in someone's
// list gives them no place in yours. A message request lives on the conversation itself and ends
// when it is reset, by accepting it or by writing back. Handlers that change a list send a frame
// just when something really changed, so repeated requests stay silent.
bool blocked_between(const World& w, const std::string& a, const std::string& b) {
  auto has = [&](const std::string& blocker, const std::string& blocked) {
    auto it = w.people.blocks.find(blocker);
    return it != w.people.blocks.end() && it->second.count(blocked) > 0;
  };
  return has(a, b) || has(b, a);
}

// Says whether blocker blocked user, and nothing about the reverse. It uses find, as indexing
// would add empty entries and is not possible on a const World.
bool has_blocked(const World& w, const std::string& blocker, const std::string& user) {
  auto it = w.people.blocks.find(blocker);
  return it != w.people.blocks.end() && it->second.count(user) > 0;
}

// Names the other side when it was they who blocked the sender. A block that the sender set gives
// no result here, though blocked_in_dm() reports it. Groups and channels are never affected.
std::optional<std::string> dm_blocker_of(const World& w, const Conversation& c, const std::string& sender) {
  if (c.kind != "dm") return std::nullopt;
  for (const auto& o : c.members)
    if (o.user_id != sender && has_blocked(w, o.user_id, sender)) return o.user_id;
  return std::nullopt;
}

// True for a block in either direction, so the person who blocked cannot be treated as free to
// write either. The sender is skipped, and a chat with no one else in it gives false.
bool blocked_in_dm(const World& w, const Conversation& c, const std::string& sender) {
  if (c.kind != "dm") return false;
  return std::any_of(c.members.begin(), c.members.end(), [&](const Member& o) {
    return o.user_id != sender && blocked_between(w, sender, o.user_id);
  });
}

// A request is not needed when the recipient has the sender among their contacts, or when the two
// share a chat that is not direct. The sender having added the recipient does not count: otherwise
// anyone could get past the request by adding a stranger. An existing direct chat is no reason
// either.
bool needs_request(const World& w, const std::string& from, const std::string& to) {
  if (auto it = w.people.contacts.find(to); it != w.people.contacts.end())
    for (const auto& e : it->second)
      if (e.user_id == from) return false;
  for (const auto& [id, c] : w.conversations)
    if (c.kind != "dm" && c.member(from) && c.member(to)) return false;
  return true;
}

// Writing back counts as accepting. Nothing happens without a pending request or when the writer
// is the one who asked, so the asker cannot accept their own request by sending more. Members are
// told after the reset, so that a client that reloads the chat sees it without the request.
void answer_request_by_writing(Ctx& ctx, Conversation& c) {
  if (!c.request || c.request->state != "pending" || c.request->by_user_id == ctx.me->id) return;
  c.request.reset();
  ConversationChange change;
  change.conversation_id = c.id;
  const auto frame = conversation_updated_frame(change);
  for (const auto& m : c.members) ctx.to_user(m.user_id, frame);
}

namespace {

namespace json = boost::json;

// Counted in characters, unlike kReportBytes, which limits the raw body at 256 * 1024 = 262144
// bytes.
constexpr std::size_t kReportNoteChars = 1000;
constexpr std::size_t kReportMessages = 5;
constexpr std::size_t kReportBytes = 256 * 1024;
constexpr std::string_view kReasons[] = {"spam",   "harassment",   "hate",    "violence",
                                         "sexual", "child_safety", "illegal", "other"};

// The account named by the path's user id, when it exists and is not deleted.
const Account* path_account(Ctx& ctx) {
  const Account* a = ctx.w.account(lower_ascii(ctx.params.at(0)));
  return a && !a->deleted ? a : nullptr;
}

// The direction matters: it asks whether other is in owner's list. lookup() passes the person
// sought as owner, put_contact() the caller.
bool is_contact(const World& w, const std::string& owner, const std::string& other) {
  auto it = w.people.contacts.find(owner);
  if (it == w.people.contacts.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](const ContactEntry& e) { return e.user_id == other; });
}

Response list_blocks(Ctx& ctx) {
  json::array items;
  if (auto it = ctx.w.people.blocks.find(ctx.me->id); it != ctx.w.people.blocks.end()) {
    for (const auto& [id, at] : it->second) {
      const Account* a = ctx.w.account(id);
      // Just ids without any account are skipped. A deleted account that was blocked stays in the
      // list.
      if (!a) continue;
      items.push_back(blocked_json(ctx.w, *a, at));
    }
  }
  return Response::json(200, json::object{{"items", std::move(items)}});
}

// Neither side of a block sees the other online any more; an unblock shows it again.
void tell_presence_across_block(Ctx& ctx, const std::string& other, bool blocked) {
  // During a block both sides are shown as offline whatever the truth; after an unblock each gets
  // the other's real state. Call it after the block list has been updated.
  const bool me_online = !blocked && ctx.w.online(ctx.me->id);
  const bool other_online = !blocked && ctx.w.online(other);
  ctx.to_user(other, presence_frame(ctx.me->id, me_online, std::nullopt, "recently"));
  ctx.to_user(ctx.me->id, presence_frame(other, other_online, std::nullopt, "recently"));
}

// Used by put_block and by reports that ask for a block. Blocking someone twice keeps the first
// time and sends no frames. It does not check for the caller's own id, so callers must rule that
// out.
void block(Ctx& ctx, const std::string& user_id) {
  auto& mine = ctx.w.people.blocks[ctx.me->id];
  if (mine.count(user_id)) return;
  mine[user_id] = ctx.w.now_text();
  ctx.to_user(ctx.me->id, blocks_updated_frame());
  tell_presence_across_block(ctx, user_id, true);
}

Response put_block(Ctx& ctx) {
  const Account* a = path_account(ctx);
  if (!a) return ctx.problem(404, "user.not_found");
  if (a->id == ctx.me->id) return ctx.problem(400, "block.self");
  block(ctx, a->id);
  return Response::no_content();
}

Response delete_block(Ctx& ctx) {
  const Account* a = path_account(ctx);
  if (!a) return ctx.problem(404, "user.not_found");
  auto& mine = ctx.w.people.blocks[ctx.me->id];
  // erase returns how many entries went, so unblocking someone who was not blocked still answers
  // 204 but sends nothing.
  if (mine.erase(a->id)) {
    ctx.to_user(ctx.me->id, blocks_updated_frame());
    // If the other person has their own block on the caller, the two stay hidden from each other
    // and no presence is sent.
    if (!blocked_between(ctx.w, ctx.me->id, a->id)) tell_presence_across_block(ctx, a->id, false);
  }
  return Response::no_content();
}

// The people added by hand, then those met in a direct chat (source "chat").
Response list_contacts(Ctx& ctx) {
  json::array items;
  // Keeps each person to one entry. Those added by hand come first and are recorded here, so a
  // direct chat with the same person does not list them again as "chat".
  std::set<std::string> listed;
  if (auto it = ctx.w.people.contacts.find(ctx.me->id); it != ctx.w.people.contacts.end()) {
    for (const auto& e : it->second) {
      const Account* a = ctx.w.account(e.user_id);
      if (!a || a->deleted) continue;
      listed.insert(e.user_id);
      items.push_back(contact_json(ctx.w, *a, "added", e.added_at));
    }
  }
  for (const auto& [id, c] : ctx.w.conversations) {
    // A chat with a request still on it does not make its members contacts; they appear once the
    // request has been reset.
    if (c.kind != "dm" || !c.member(ctx.me->id) || c.request) continue;
    for (const auto& m : c.members) {
      // Blocks in either direction hide people met in a chat. This filter does not apply to those
      // added by hand above.
      if (m.user_id == ctx.me->id || listed.count(m.user_id) || blocked_between(ctx.w, ctx.me->id, m.user_id)) continue;
      const Account* a = ctx.w.account(m.user_id);
      if (!a || a->deleted) continue;
      listed.insert(m.user_id);
      items.push_back(contact_json(ctx.w, *a, "chat", c.created_at));
    }
  }
  return Response::json(200, json::object{{"items", std::move(items)}});
}

Response put_contact(Ctx& ctx) {
  const Account* a = path_account(ctx);
  if (!a) return ctx.problem(404, "user.not_found");
  if (a->id == ctx.me->id) return ctx.problem(400, "request.invalid");
  // Adding the same person again keeps the first date and sends no frame. The contact list is a
  // plain vector, so this test is what prevents duplicates.
  if (!is_contact(ctx.w, ctx.me->id, a->id)) {
    ctx.w.people.contacts[ctx.me->id].push_back({a->id, ctx.w.now_text()});
    ctx.to_user(ctx.me->id, contacts_updated_frame());
  }
  return Response::no_content();
}

Response delete_contact(Ctx& ctx) {
  const Account* a = path_account(ctx);
  if (!a) return ctx.problem(404, "user.not_found");
  auto& mine = ctx.w.people.contacts[ctx.me->id];
  // Comparing sizes shows whether someone was really removed; otherwise the clients are not told.
  const auto before = mine.size();
  std::erase_if(mine, [&](const ContactEntry& e) { return e.user_id == a->id; });
  if (mine.size() != before) ctx.to_user(ctx.me->id, contacts_updated_frame());
  return Response::no_content();
}

// One person by username (case-insensitive, one leading "@" allowed). Whoever blocked
// the caller, or finds no one by username, is reported as not there.
Response lookup(Ctx& ctx) {
  const std::string* q = ctx.req.query_value("q");
  if (!q || q->empty()) return ctx.problem(400, "request.invalid");
  std::string name = *q;
  // Takes off one sign: "@Anna" becomes "anna", while "@@anna" becomes "@anna". The stored
  // username is compared as it is, so it must be in lower case to be found.
  if (name.front() == '@') name.erase(0, 1);
  name = lower_ascii(name);
  for (const auto& [id, a] : ctx.w.accounts) {
    if (a.deleted || a.username != name) continue;
    // The caller can find their own account whatever its privacy setting says.
    if (id != ctx.me->id) {
      // A block in either direction hides the account. Leaving the loop leads to the same 404 as
      // an unknown name, so the answer does not reveal that the person exists.
      if (blocked_between(ctx.w, id, ctx.me->id)) break;
      const std::string find = a.privacy ? a.privacy->find : "everyone";
      // With "contacts", the caller must be in the list of the person sought; having added them
      // oneself is not enough.
      if (find == "nobody" || (find == "contacts" && !is_contact(ctx.w, id, ctx.me->id))) break;
    }
    return Response::json(200, user_json(ctx.w, a));
  }
  return ctx.problem(404, "user.not_found");
}

Response post_report(Ctx& ctx) {
  // The size is checked before parsing, so an oversized body is not read as JSON at all.
  if (ctx.req.body.size() > kReportBytes) return ctx.problem(413, "report.too_large");
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  const auto chat_id = get_string(*body, "conversation_id");
  if (!chat_id) return ctx.problem(400, "request.invalid");
  auto chat = ctx.w.conversations.find(lower_ascii(*chat_id));
  if (chat == ctx.w.conversations.end() || !chat->second.member(ctx.me->id))
    return ctx.problem(404, "conversation.not_found");
  const auto reason = get_string(*body, "reason");
  if (!reason || std::find(std::begin(kReasons), std::end(kReasons), *reason) == std::end(kReasons))
    return ctx.problem(422, "report.reason");
  std::optional<std::string> target;
  // A message id takes precedence over a user id, and the person reported is then the sender found
  // in the stored message, not one named by the client. The message must be in the given chat.
  if (auto message_id = get_string(*body, "message_id")) {
    const auto& msgs = chat->second.messages;
    auto m = std::find_if(msgs.begin(), msgs.end(), [&](const Message& x) { return x.id == lower_ascii(*message_id); });
    if (m == msgs.end()) return ctx.problem(404, "message.not_found");
    target = m->sender_id;
  } else if (auto user_id = get_string(*body, "user_id")) {
    target = lower_ascii(*user_id);
    if (!ctx.w.account(*target)) return ctx.problem(404, "user.not_found");
  }
  if (!target) return ctx.problem(422, "report.target");
  // Also catches a report on one's own message. It must come before block(), which would otherwise
  // let the caller block themselves.
  if (*target == ctx.me->id) return ctx.problem(422, "report.self");
  if (auto note = get_string(*body, "comment"); note && utf8_length(*note) > kReportNoteChars)
    return ctx.problem(422, "report.comment_too_long");
  if (auto it = body->find("messages"); it != body->end()) {
    if (!it->value().is_array() || it->value().as_array().size() > kReportMessages)
      return ctx.problem(422, "report.messages");
  }
  const bool with_block = get_bool(*body, "block").value_or(false);
  json::object stored = *body;
  // Set after copying the body, so it replaces any "reporter" field the client sent. The report
  // keeps the other fields as they came.
  stored["reporter"] = ctx.me->id;
  ctx.w.people.reports.push_back(std::move(stored));
  // The block follows once the report has passed all checks, so a refused report blocks no one.
  if (with_block) block(ctx, *target);
  return Response::json(201, json::object{{"id", new_uuid()}});
}

// The caller's chat with a pending request made by someone else.
Conversation* incoming_request(Ctx& ctx) {
  auto it = ctx.w.conversations.find(lower_ascii(ctx.params.at(0)));
  if (it == ctx.w.conversations.end() || !it->second.member(ctx.me->id)) return nullptr;
  auto& c = it->second;
  // The asker gets null as well, and thus the same 404 as for a chat without a request: just the
  // receiving side can accept or decline.
  if (!c.request || c.request->state != "pending" || c.request->by_user_id == ctx.me->id) return nullptr;
  return &c;
}

Response accept_request(Ctx& ctx) {
  Conversation* c = incoming_request(ctx);
  if (!c) return ctx.problem(404, "request.not_found");
  // Clearing the request is the whole of accepting: the chat then counts as an ordinary one, for
  // instance in list_contacts(). A second accept finds no request and gets 404.
  c->request.reset();
  ConversationChange change;
  change.conversation_id = c->id;
  const auto frame = conversation_updated_frame(change);
  for (const auto& m : c->members) ctx.to_user(m.user_id, frame);
  return Response::no_content();
}

// The asker keeps the chat and is not told; the caller leaves it.
Response decline_request(Ctx& ctx) {
  Conversation* c = incoming_request(ctx);
  if (!c) return ctx.problem(404, "request.not_found");
  // The request itself stays pending on the chat. As the caller is no longer a member, the chat is
  // out of their reach and a second decline gets 404.
  std::erase_if(c->members, [&](const Member& m) { return m.user_id == ctx.me->id; });
  return Response::no_content();
}

}  // namespace

// The {} in these paths arrives as ctx.params.at(0): a user id for blocks and contacts, a
// conversation id for requests. lookup takes its name from the query, post_report its ids from the
// body.
void add_people_routes(std::vector<Route>& r) {
  r.push_back({"GET", "v1/me/blocks", true, list_blocks});
  r.push_back({"PUT", "v1/me/blocks/{}", true, put_block});
  r.push_back({"DELETE", "v1/me/blocks/{}", true, delete_block});
  r.push_back({"GET", "v1/me/contacts", true, list_contacts});
  r.push_back({"PUT", "v1/me/contacts/{}", true, put_contact});
  r.push_back({"DELETE", "v1/me/contacts/{}", true, delete_contact});
  r.push_back({"GET", "v1/people/lookup", true, lookup});
  r.push_back({"POST", "v1/reports", true, post_report});
  r.push_back({"POST", "v1/conversations/{}/request/accept", true, accept_request});
  r.push_back({"POST", "v1/conversations/{}/request/decline", true, decline_request});
}

}  // namespace vy::testing::fake
