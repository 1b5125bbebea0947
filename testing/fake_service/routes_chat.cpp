// Conversation routes: the chat list, details, members, history pages, the change
// feed, sends, scheduled sends, pins, reactions, read marks and drafts.

#include <algorithm>
#include <charconv>

#include "fake_service/realtime_frames.h"
#include "fake_service/records.h"
#include "fake_service/service.h"

namespace vy::testing::fake {
namespace {

namespace json = boost::json;

constexpr std::int64_t kDefaultPage = 50;
// A larger limit is cut down to this without an error, while a limit below 1 is refused.
constexpr std::int64_t kMaxPage = 200;
// Counted in bytes, since one emoji can be many code points. A family of four joined into one
// symbol takes 25: four people of 4 bytes and three joiners of 3.
constexpr std::size_t kMaxEmojiBytes = 32;
// Counts the different emojis one person has on one message.
constexpr std::size_t kReactionsPerUser = 3;
// Counts the different emojis on one message, however many people chose each.
constexpr std::size_t kEmojisPerMessage = 20;
constexpr std::size_t kPinsPerChat = 50;

Response bad_body(const Ctx& ctx) { return ctx.problem(400, "request.invalid"); }

// Replies in a thread stay out of the chat's own history unless they were also sent to the chat.
// Thread roots are ordinary messages and stay in.
bool in_main_history(const Message& m) { return !m.thread_root_id || m.also_in_chat; }

// Clearing hides everything up to and including cleared_seq: with 10 cleared, message 11 is the
// first one shown. A message can also be hidden from single viewers, as a blocked person's is.
bool visible_to(const Conversation& c, const Message& m, const std::string& viewer) {
  return m.seq > c.cleared_seq && !m.hidden_for.count(viewer);
}

// The conversation named by the first path parameter, when the caller is a member.
// Others get "conversation.not_found", so that ids of foreign chats reveal nothing.
Conversation* my_conversation(Ctx& ctx) {
  auto it = ctx.w.conversations.find(lower_ascii(ctx.params.at(0)));
  if (it == ctx.w.conversations.end() || !it->second.member(ctx.me->id)) return nullptr;
  return &it->second;
}

// A missing key and a bad number both return nothing; only the flag tells them apart. The flag is
// never set back to false, so a route can read several keys and check it once.
std::optional<std::int64_t> query_int(const Request& req, std::string_view key, bool& bad) {
  const std::string* v = req.query_value(key);
  if (!v) return std::nullopt;
  std::int64_t out = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
  // The whole value has to be a number. "12x", "+5" and an empty value are refused, while "-3" is
  // read.
  if (ec != std::errc() || p != v->data() + v->size()) {
    bad = true;
    return std::nullopt;
  }
  return out;
}

std::vector<std::string> find_links(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto http = text.find("http://", pos);
    const auto https = text.find("https://", pos);
    // npos is the largest possible value, so the smaller of the two is the link that comes first,
    // and it is npos only when neither was found.
    const auto start = std::min(http, https);
    if (start == std::string::npos) break;
    auto end = text.find_first_of(" \t\r\n<>\"'`", start);
    if (end == std::string::npos) end = text.size();
    std::string link = text.substr(start, end - start);
    while (!link.empty() && std::string_view(".,;:!?)").find(link.back()) != std::string_view::npos) link.pop_back();
    // Must leave more than 8 characters, which drops a scheme with nothing after it.
    if (link.size() > 8) out.push_back(link);
    // The search goes on from the end of the untrimmed link. That is always past its start, so the
    // loop moves forward.
    pos = end;
  }
  return out;
}

std::string trim_ascii(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// Sends one frame to everybody, the person who acted included. It suits only content that is the
// same for every member; messages are built per viewer instead.
void to_members(Service& service, const Conversation& c, const std::string& frame) {
  for (const auto& m : c.members) service.publish(m.user_id, frame);
}

// Tells every member's sessions that a message changed.
void announce_update(Service& service, const World& w, Conversation& c, Message& m) {
  // The number is raised before the JSON is built, so the frame carries the new one and
  // get_changes reports the message to clients that missed the frame.
  m.rev = ++c.last_rev;
  for (const auto& mem : c.members) {
    // Someone the message is hidden from must not learn of it through a later change either.
    if (m.hidden_for.count(mem.user_id)) continue;
    service.publish(mem.user_id, message_updated_frame(message_json(w, c, m, mem.user_id)));
  }
}

}  // namespace

// Stores a new message and tells every member's sessions. The message has its body,
// kind and options; ids, numbers and times are set here.
Message& deliver_message(Service& service, World& w, Conversation& c, Message m) {
  m.id = new_uuid();
  m.conversation_id = c.id;
  // seq fixes the message's place in the chat and never changes, while rev grows with each change.
  // With last_seq 7 and last_rev 12 the message gets 8 and 13; a reaction to it later makes its
  // rev 14 and leaves its seq at 8.
  m.seq = ++c.last_seq;
  m.rev = ++c.last_rev;
  const auto now = w.now();
  m.created_at = rfc3339(now);
  m.editable_until = rfc3339(now + std::chrono::seconds(w.edit_window_seconds));
  // A system note's body is data for the client, so it is not searched for links.
  if (m.body && m.kind != "system") m.links = find_links(*m.body);
  // Writing reads what came before: when that passes others' messages the sender had
  // not marked read (a request answered by writing, say), the others are told, as a
  // read mark would tell them.
  bool read_others = false;
  // This has to look before the read mark is moved below; afterwards there would be nothing unread
  // left to find.
  if (Member* sender = c.member(m.sender_id); sender && m.kind != "system") {
    // Newest first, only down to what the sender had read (messages are in seq order).
    for (auto it = c.messages.rbegin(); it != c.messages.rend() && it->seq > sender->last_read_seq; ++it)
      if (it->sender_id != m.sender_id && it->kind != "system" && !it->hidden_for.count(m.sender_id)) {
        read_others = true;
        break;
      }
  }
  // The sender has read up to their own message, so it never counts as unread for them. The lookup
  // can give null, because a call's chat line may name someone who has since left.
  if (Member* sender = c.member(m.sender_id)) {
    sender->last_read_seq = m.seq;
    // A system note is the service's, not a send: it leaves its actor's draft and slow mode alone.
    if (m.kind != "system") {
      sender->last_send = now;
      // Only the draft of the place written to is dropped: a reply in a thread leaves the draft of
      // the main chat alone. The key is built as in put_draft.
      sender->drafts.erase(m.thread_root_id.value_or(""));
    }
  }
  // The message is moved away here, so everything below works on "stored".
  c.messages.push_back(std::move(m));
  Message& stored = c.messages.back();
  for (const auto& mem : c.members) {
    if (stored.hidden_for.count(mem.user_id)) continue;
    // The JSON is built anew for each member because it depends on who is looking.
    service.publish(mem.user_id, message_created_frame(message_json(w, c, stored, mem.user_id)));
  }
  if (read_others) {
    // If the sender had read up to 5, and others wrote 6 and 7, sending 8 tells the others that
    // the sender has read up to 8. Members the message is hidden from get no such frame, as it
    // would give away that something was written.
    const auto read = conversation_read_frame(c.id, stored.sender_id, stored.seq);
    for (const auto& mem : c.members)
      if (mem.user_id != stored.sender_id && !stored.hidden_for.count(mem.user_id)) service.publish(mem.user_id, read);
  }
  if (stored.thread_root_id) {
    // Replying follows the thread and reads it up to the reply.
    w.thread_marks[stored.sender_id][*stored.thread_root_id] = ThreadMark{true, stored.seq};
    // The root keeps its own count, last reply and list of repliers, so a client can show the
    // thread without loading it.
    for (auto& root : c.messages) {
      if (root.id != *stored.thread_root_id) continue;
      ++root.reply_count;
      root.last_reply_at = stored.created_at;
      root.last_reply_seq = stored.seq;
      // Each person is listed once, in the order of their first reply.
      if (std::find(root.repliers.begin(), root.repliers.end(), stored.sender_id) == root.repliers.end()) {
        root.repliers.push_back(stored.sender_id);
      }
      // The root gets a rev of its own, so one reply uses two: one for itself and one for the
      // root.
      announce_update(service, w, c, root);
      break;
    }
  }
  return c.messages.back();
}

namespace {

Response list_conversations(Ctx& ctx) {
  std::vector<const Conversation*> mine;
  for (const auto& [id, c] : ctx.w.conversations) {
    if (c.member(ctx.me->id)) mine.push_back(&c);
  }
  // Messages are appended in seq order, so the last one is the newest. A chat without messages is
  // placed by the time it was created.
  auto activity = [](const Conversation* c) {
    return c->messages.empty() ? c->created_at : c->messages.back().created_at;
  };
  // Times are compared as text, which gives the right order only while all of them share one
  // format and zone. Chats with equal times keep the order of the map.
  std::stable_sort(mine.begin(), mine.end(), [&](auto* a, auto* b) { return activity(a) > activity(b); });
  json::array items;
  for (const auto* c : mine) items.emplace_back(summary_json(ctx.w, *c, ctx.me->id));
  json::object o;
  o["items"] = std::move(items);
  return Response::json(200, o);
}

// The order of the two people doesn't matter, so either side opening the chat finds the same one.
Conversation* existing_dm(World& w, const std::string& a, const std::string& b) {
  for (auto& [id, c] : w.conversations) {
    if (c.kind == "dm" && c.member(a) && c.member(b)) return &c;
  }
  return nullptr;
}

// The chat is built as a local value and stored only at the end, so no refusal leaves a half-made
// chat behind. A new chat answers 201; a direct or saved chat that already exists answers 200.
Response create_conversation(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto kind = get_string(*body, "kind");
  if (!kind) return bad_body(ctx);
  const std::string me = ctx.me->id;
  Conversation c;
  c.id = new_uuid();
  c.kind = *kind;
  c.created_by = me;
  c.created_at = ctx.w.now_text();
  Member self;
  self.user_id = me;
  if (*kind == "dm") {
    const auto other = get_string(*body, "user_id");
    if (!other) return bad_body(ctx);
    const std::string other_id = lower_ascii(*other);
    const Account* a = ctx.w.account(other_id);
    if (!a || a->deleted) return ctx.problem(404, "user.not_found");
    if (other_id == me) return ctx.problem(400, "conversation.invalid");
    // This comes before the search for an existing chat, so a block also stops the two from
    // opening the chat they already have this way.
    if (blocked_between(ctx.w, me, other_id)) return ctx.problem(403, "user.blocked");
    if (Conversation* found = existing_dm(ctx.w, me, other_id)) {
      return Response::json(200, conversation_json(ctx.w, *found, me));
    }
    c.members.push_back(self);
    Member m;
    m.user_id = other_id;
    c.members.push_back(m);
    // The chat is created either way. When a request is needed, it starts as pending under the
    // name of the one who opened the chat.
    if (needs_request(ctx.w, me, other_id)) c.request = ChatRequest{"pending", me};
  } else if (*kind == "group") {
    const std::string title = trim_ascii(get_string(*body, "title").value_or(""));
    // Spaces are cut off before the check, so a title of blanks counts as empty. The length is
    // measured with utf8_length and not in bytes.
    if (title.empty() || utf8_length(title) > 128) return ctx.problem(400, "conversation.title_invalid");
    c.title = title;
    self.role = "owner";
    // The creator goes in first, so that their own id in member_ids is skipped below as already
    // present.
    c.members.push_back(self);
    if (auto it = body->find("member_ids"); it != body->end()) {
      if (!it->value().is_array()) return bad_body(ctx);
      for (const auto& v : it->value().as_array()) {
        if (!v.is_string()) return bad_body(ctx);
        const std::string id = lower_ascii(v.as_string());
        const Account* a = ctx.w.account(id);
        // One unknown or deleted account refuses the whole group, and no one is added.
        if (!a || a->deleted) return ctx.problem(404, "user.not_found");
        // An id given twice, even in different letter case, makes one member.
        if (c.member(id)) continue;
        Member m;
        m.user_id = id;
        c.members.push_back(m);
      }
    }
  } else if (*kind == "saved") {
    // Each person has one saved chat, so asking again returns the one they have.
    for (auto& [id, existing] : ctx.w.conversations) {
      if (existing.kind == "saved" && existing.member(me)) {
        return Response::json(200, conversation_json(ctx.w, existing, me));
      }
    }
    c.members.push_back(self);
  } else {
    return ctx.problem(400, "conversation.kind_invalid");
  }
  // The id is copied because c is moved away on the next line, and it is needed after that.
  const std::string id = c.id;
  Conversation& stored = ctx.w.conversations[id] = std::move(c);
  ConversationChange change;
  change.conversation_id = id;
  const auto frame = conversation_updated_frame(change);
  for (const auto& m : stored.members) {
    // The creator gets the chat in the answer. The frame to the others carries only the chat's id,
    // so their clients fetch the rest.
    if (m.user_id != me) ctx.to_user(m.user_id, frame);
  }
  return Response::json(201, conversation_json(ctx.w, stored, me));
}

Response get_conversation(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  return Response::json(200, conversation_json(ctx.w, *c, ctx.me->id));
}

// Only ASCII letters are folded, so accented letters match only in the same case.
bool contains_folded(const std::string& haystack, const std::string& needle) {
  return lower_ascii(haystack).find(lower_ascii(needle)) != std::string::npos;
}

Response get_members(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  const std::string* q = ctx.req.query_value("q");
  const std::string needle = q ? trim_ascii(*q) : std::string();
  std::vector<const Member*> matching;
  for (const auto& m : c->members) {
    const Account* a = ctx.w.account(m.user_id);
    // During a search, a member without an account is left out, having no name to match. Without
    // one, they are listed.
    if (!needle.empty() && (!a || (!contains_folded(a->username, needle) && !contains_folded(a->display_name, needle)))) {
      continue;
    }
    matching.push_back(&m);
  }
  std::size_t start = 0;
  // The cursor is a position in the filtered list, so it fits only the same search text. A
  // position equal to the list's size is accepted and gives an empty page.
  if (const std::string* cursor = ctx.req.query_value("cursor")) {
    auto [p, ec] = std::from_chars(cursor->data(), cursor->data() + cursor->size(), start);
    if (ec != std::errc() || p != cursor->data() + cursor->size() || start > matching.size()) {
      return ctx.problem(400, "request.cursor_invalid");
    }
  }
  json::array items;
  // With 120 members and pages of 50, the answers carry the cursors "50" and "100" and then null.
  const std::size_t end = std::min(matching.size(), start + ctx.w.member_page);
  for (std::size_t i = start; i < end; ++i) items.emplace_back(member_json(ctx.w, *matching[i]));
  json::object o;
  o["items"] = std::move(items);
  o["next_cursor"] = end < matching.size() ? json::value(std::to_string(end)) : json::value(nullptr);
  return Response::json(200, o);
}

Response get_messages(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  bool bad = false;
  const auto before = query_int(ctx.req, "before_seq", bad);
  const auto after = query_int(ctx.req, "after_seq", bad);
  const auto around = query_int(ctx.req, "around_seq", bad);
  auto limit = query_int(ctx.req, "limit", bad).value_or(kDefaultPage);
  // The three anchors exclude each other; each has_value() adds 0 or 1, so a sum above 1 means
  // that two were given.
  if (bad || limit < 1 || (before.has_value() + after.has_value() + around.has_value()) > 1) {
    return ctx.problem(400, "request.invalid");
  }
  limit = std::min(limit, kMaxPage);
  const std::string& me = ctx.me->id;
  std::vector<const Message*> all;
  for (const auto& m : c->messages) {
    // Filtering comes before paging, so the limit counts messages the caller can see and a page is
    // never short because of hidden ones.
    if (in_main_history(m) && visible_to(*c, m, me)) all.push_back(&m);
  }
  // all is in seq order; pick [lo, hi).
  const auto n = static_cast<std::int64_t>(all.size());
  // Gives the position of the first message with at least this seq, or n when there is none. The
  // number needn't belong to a visible message, so an anchor in a gap works too.
  auto first_at_or_after = [&](std::int64_t seq) {
    return static_cast<std::int64_t>(std::lower_bound(all.begin(), all.end(), seq,
                                                      [](const Message* m, std::int64_t s) { return m->seq < s; }) -
                                     all.begin());
  };
  std::int64_t lo = 0;
  std::int64_t hi = n;
  if (after) {
    // The message with the given seq is left out: after 20, the page starts at 21 or the next one
    // visible.
    lo = first_at_or_after(*after + 1);
    hi = std::min(n, lo + limit);
  } else if (around) {
    const std::int64_t mid = first_at_or_after(*around);
    lo = std::max<std::int64_t>(0, mid - limit / 2);
    hi = std::min(n, lo + limit);
    // Near the newest end, the page is widened backwards to stay full. With messages 1 to 100,
    // around 98 and a limit of 50, lo is first 72 and hi is 100; lo then becomes 50, and the page
    // holds 51 to 100.
    lo = std::max<std::int64_t>(0, hi - limit);
  } else {
    // The message with the given seq is left out here too. With no anchor at all, this gives the
    // newest page.
    hi = before ? first_at_or_after(*before) : n;
    lo = std::max<std::int64_t>(0, hi - limit);
  }
  json::array items;
  for (auto i = lo; i < hi; ++i) {
    items.emplace_back(message_json(ctx.w, *c, *all[static_cast<std::size_t>(i)], me));
  }
  json::object o;
  o["items"] = std::move(items);
  // A page after a seq pages forward: its has_more tells of newer messages.
  o["has_more"] = after ? hi < n : lo > 0;
  o["has_more_after"] = hi < n;
  // An empty page has no first or last message, so both numbers are null.
  o["from_seq"] = lo < hi ? json::value(all[static_cast<std::size_t>(lo)]->seq) : json::value(nullptr);
  o["to_seq"] = lo < hi ? json::value(all[static_cast<std::size_t>(hi - 1)]->seq) : json::value(nullptr);
  return Response::json(200, o);
}

Response get_changes(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  bool bad = false;
  const auto after_rev = query_int(ctx.req, "after_rev", bad).value_or(0);
  auto limit = query_int(ctx.req, "limit", bad).value_or(kDefaultPage);
  if (bad || limit < 1) return ctx.problem(400, "request.invalid");
  limit = std::min(limit, kMaxPage);
  const std::string& me = ctx.me->id;
  std::vector<const Message*> changed;
  for (const auto& m : c->messages) {
    // New messages have a rev too, so this feed brings both new and changed ones. Thread replies
    // are included, unlike in the history pages.
    if (m.rev > after_rev) changed.push_back(&m);
  }
  // Messages are stored by seq, but the feed runs by rev. Sorting has to come before the cut
  // below, or the changes left for the next page could lie behind its starting point.
  std::sort(changed.begin(), changed.end(), [](auto* a, auto* b) { return a->rev < b->rev; });
  const bool more = static_cast<std::int64_t>(changed.size()) > limit;
  if (more) changed.resize(static_cast<std::size_t>(limit));
  json::array items;
  json::array hidden;
  for (const auto* m : changed) {
    if (visible_to(*c, *m, me)) {
      items.emplace_back(message_json(ctx.w, *c, *m, me));
    } else {
      // The caller learns only the id, enough to drop a copy they may still hold. These ids count
      // towards the limit as well.
      hidden.emplace_back(m->id);
    }
  }
  json::object o;
  o["items"] = std::move(items);
  o["has_more"] = more;
  // A cut page ends at the last change it holds. After 10, with changes at 11, 14 and 15 and a
  // limit of 2, it returns 11 and 14 and answers 14, so the next request finds 15. A full page
  // answers the chat's latest number, and never one below what the caller sent.
  o["last_rev"] = more ? changed.back()->rev : std::max(after_rev, c->last_rev);
  o["hidden_ids"] = std::move(hidden);
  return Response::json(200, o);
}

// Looks in this one chat only and doesn't check who may see the message; read_send does that
// itself.
const Message* find_message(const Conversation& c, const std::string& id) {
  for (const auto& m : c.messages) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

// The finished uploads a file or voice send names become its attachments.
std::optional<Response> attach_uploads(Ctx& ctx, const json::object& body, const std::string& kind, Message& m) {
  // Ids from the single field come first, then those of the list, and that order is kept in the
  // message.
  std::vector<std::string> ids;
  if (auto one = get_string(body, "attachment_id")) ids.push_back(lower_ascii(*one));
  if (const auto* many = body.if_contains("attachment_ids"); many && many->is_array())
    for (const auto& v : many->as_array())
      if (v.is_string()) ids.push_back(lower_ascii(std::string(v.as_string())));
  if (ids.empty()) return ctx.problem(400, "attachment.not_found");
  json::array list;
  for (const auto& id : ids) {
    auto it = ctx.w.uploads.uploads.find(id);
    // An unknown upload, a deleted one and somebody else's all get the same answer, so an id tells
    // nothing about other people's files.
    if (it == ctx.w.uploads.uploads.end() || it->second.deleted || it->second.owner != ctx.me->id)
      return ctx.problem(400, "attachment.not_found");
    const Upload& u = it->second;
    // An upload has its full length from the start and fills up with bytes, so the two are equal
    // only once it is complete.
    if (u.bytes.size() != u.length) return ctx.problem(400, "file.upload_incomplete");
    Attachment a;
    a.id = u.id;
    a.kind = kind == "voice" ? "voice" : "file";
    // A copy, because looking up a missing key with [] adds it, and the stored upload must stay as
    // it is.
    auto meta = u.metadata;
    a.filename = meta["filename"];
    if (!meta["filetype"].empty()) a.content_type = meta["filetype"];
    a.size_bytes = static_cast<std::int64_t>(u.length);
    if (auto d = meta.find("duration_ms"); d != meta.end()) a.duration_ms = std::stoi(d->second);
    a.encrypted = meta["encrypted"] == "1";
    a.created_at = ctx.w.now_text();
    list.emplace_back(attachment_json(a));
  }
  // A single file goes in "attachment" and leaves the list empty; two or more go only in the list.
  // A client therefore finds each file in one place.
  if (list.size() == 1) m.parts["attachment"] = list.front();
  m.parts["attachments"] = list.size() > 1 ? list : json::array{};
  return std::nullopt;
}

// Checks shared by sends and scheduled sends; fills the message's content.
std::optional<Response> read_send(Ctx& ctx, Conversation& c, const json::object& body, Message& m) {
  // On a problem, m may be partly filled and callers drop it. Steps that change anything beyond m
  // wait until all checks have passed.
  const auto client_msg_id = get_string(body, "client_msg_id");
  const auto kind = get_string(body, "kind");
  if (!client_msg_id || !looks_like_uuid(*client_msg_id) || !kind) return bad_body(ctx);
  if (*kind != "text" && *kind != "file" && *kind != "voice") return ctx.problem(400, "message.kind_invalid");
  // Files need the kind "file" or "voice", so a text that names one is refused instead of losing
  // it silently.
  if (*kind == "text" && (body.contains("attachment_id") || body.contains("attachment_ids"))) {
    return ctx.problem(400, "attachment.not_found");
  }
  if (*kind != "text") {
    if (auto problem = attach_uploads(ctx, body, *kind, m)) return problem;
  }
  if (body.contains("sticker_id")) {
    auto sticker_id = get_string(body, "sticker_id");
    auto sticker = sticker_id ? sticker_for_message(ctx, *sticker_id) : std::nullopt;
    if (!sticker) return ctx.problem(404, "sticker.not_found");
    m.parts["sticker"] = std::move(*sticker);
  }
  // Not null, because both callers got the chat from my_conversation, which requires membership.
  const Member* me = c.member(ctx.me->id);
  // A blocked person isn't told: what they write is kept for them alone. The one who
  // blocked is refused (their window offers the unblock instead).
  const auto blocker = dm_blocker_of(ctx.w, c, ctx.me->id);
  // A blocker here means that the caller is the one blocked. When there is none but a block
  // exists, the caller made it and is refused. If each has blocked the other, the first case wins
  // and the message is hidden.
  if (!blocker && blocked_in_dm(ctx.w, c, ctx.me->id)) return ctx.problem(403, "user.blocked");
  if (blocker) m.hidden_for.insert(*blocker);
  if (me->restricted_until) return ctx.problem(403, "conversation.restricted");
  const bool moderator = me->role == "owner" || me->admin;
  if (!moderator && ((c.channel && c.channel->posting_policy == "admins") || c.permissions.send == "admins")) {
    return ctx.problem(403, "conversation.admins_only");
  }
  // With slow mode at 30 seconds, a message 29 seconds after the last is refused and one after 30
  // passes. Owners and admins are exempt, and a person's first message always passes.
  if (c.slow_mode_seconds > 0 && !moderator && me->last_send &&
      ctx.w.now() - *me->last_send < std::chrono::seconds(c.slow_mode_seconds)) {
    return ctx.problem(429, "conversation.slow_mode");
  }
  // Stored in lower case, because send_message compares in lower case when it looks for a repeat.
  m.client_msg_id = lower_ascii(*client_msg_id);
  m.kind = *kind;
  m.sender_id = ctx.me->id;
  if (auto b = get_string(body, "body")) m.body = *b;
  // A sticker can stand without words, and so can a file or a voice message. Plain text must hold
  // something other than blanks.
  if (m.kind == "text" && !m.parts.contains("sticker") && (!m.body || trim_ascii(*m.body).empty()))
    return ctx.problem(400, "message.empty");
  if (m.body && utf8_length(*m.body) > ctx.w.max_message_chars) return ctx.problem(400, "message.too_long");
  if (auto r = get_string(body, "reply_to_id")) {
    const Message* target = find_message(c, lower_ascii(*r));
    // A target in another chat, or one the caller can't see, is answered as if it didn't exist.
    if (!target || !visible_to(c, *target, ctx.me->id)) return ctx.problem(404, "message.not_found");
    m.reply_to_id = target->id;
    m.reply_quote = get_string(body, "reply_quote");
  }
  if (auto t = get_string(body, "thread_root_id")) {
    const Message* root = find_message(c, lower_ascii(*t));
    // A reply can't be the root of another thread, so threads are only one level deep.
    if (!root || root->thread_root_id || !visible_to(c, *root, ctx.me->id)) return ctx.problem(404, "message.not_found");
    m.thread_root_id = root->id;
    m.also_in_chat = get_bool(body, "also_in_chat").value_or(false);
  }
  m.silent = get_bool(body, "silent").value_or(false);
  // Writing accepts a pending request, so this waits until nothing can refuse the message any
  // more. For a blocked sender it is skipped, as the other side never sees the message.
  if (!blocker) answer_request_by_writing(ctx, c);
  publish_attachments(ctx.w, c.id, m.parts);
  if (m.body && get_bool(body, "link_preview").value_or(true)) attach_link_preview(ctx.w, c.id, *m.body, m.parts);
  return std::nullopt;
}

Response send_message(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  // A repeated send of the same client message id gets the message it made.
  if (auto id = get_string(*body, "client_msg_id")) {
    // This comes before all other checks, so a client that lost the first answer gets its message
    // back. Checked later, its retry could be refused by slow mode because of the very message it
    // repeats.
    const std::string wanted = lower_ascii(*id);
    for (const auto& m : c->messages) {
      // The sender has to match as well, so two people using the same client id don't get each
      // other's message.
      if (m.client_msg_id == wanted && m.sender_id == ctx.me->id) {
        return Response::json(200, message_json(ctx.w, *c, m, ctx.me->id));
      }
    }
  }
  // A chat with an encrypted group takes no clear text: a client that sends some into
  // it has leaked what it should have encrypted.
  if (ctx.w.e2e.groups.contains(c->id)) return ctx.problem(409, "e2e.required");
  Message m;
  if (auto problem = read_send(ctx, *c, *body, m)) return *problem;
  // The reference points into the chat's messages, and it is used for the answer before anything
  // else is added.
  Message& stored = deliver_message(ctx.service, ctx.w, *c, std::move(m));
  return Response::json(201, message_json(ctx.w, *c, stored, ctx.me->id));
}

Response schedule_message(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto send_at = get_string(*body, "send_at");
  if (!send_at || send_at->empty()) return ctx.problem(400, "scheduled.send_at_invalid");
  if (ctx.w.e2e.groups.contains(c->id)) return ctx.problem(409, "e2e.required");
  Message m;
  // The same rules as for sending apply now, when the message is scheduled, including slow mode
  // and a pending request that writing answers.
  if (auto problem = read_send(ctx, *c, *body, m)) return *problem;
  // Nothing goes into the chat here, so no seq or rev is used up and the author's draft and slow
  // mode time stay as they were.
  ScheduledMessage s;
  s.id = new_uuid();
  s.conversation_id = c->id;
  s.sender_id = ctx.me->id;
  s.client_msg_id = m.client_msg_id;
  s.kind = m.kind;
  s.body = m.body;
  s.reply_to_id = m.reply_to_id;
  s.reply_quote = m.reply_quote;
  s.silent = m.silent;
  s.link_preview = get_bool(*body, "link_preview").value_or(true);
  s.send_at = *send_at;
  s.created_at = ctx.w.now_text();
  s.updated_at = s.created_at;
  s.thread_root_id = m.thread_root_id;
  ctx.w.scheduled[s.id] = s;
  // Only the author's own sessions are told; the other members hear nothing of a scheduled
  // message.
  ctx.to_user(ctx.me->id, scheduled_updated_frame(s));
  return Response::json(201, scheduled_json(s));
}

bool valid_emoji(const std::string& e) {
  if (e.empty() || e.size() > kMaxEmojiBytes) return false;
  return std::none_of(e.begin(), e.end(), [](char ch) {
    // char may be signed, and then the bytes of an emoji would be negative and pass for control
    // characters. As unsigned values they are 0x80 or more and are let through.
    const auto c = static_cast<unsigned char>(ch);
    // Letters, digits, blanks and control characters are refused, which keeps out words and short
    // names like "smile". Other ASCII signs pass.
    return c < 0x80 && (c <= 0x20 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
  });
}

Response react(Ctx& ctx, bool on) {
  const std::string message_id = lower_ascii(ctx.params.at(0));
  const std::string emoji = ctx.params.at(1);
  const std::string& me = ctx.me->id;
  // The path has only the message id, so all of the caller's chats are searched. Messages in other
  // chats, or hidden from the caller, end in the same 404 as unknown ones.
  for (auto& [cid, c] : ctx.w.conversations) {
    if (!c.member(me)) continue;
    for (auto& m : c.messages) {
      if (m.id != message_id || !visible_to(c, m, me)) continue;
      if (m.deleted_at || m.kind == "system") return ctx.problem(403, "reaction.not_allowed");
      if (!valid_emoji(emoji)) return ctx.problem(400, "reaction.emoji_invalid");
      auto r = std::find_if(m.reactions.begin(), m.reactions.end(), [&](const Reaction& x) { return x.emoji == emoji; });
      if (on) {
        const bool already = r != m.reactions.end() && std::count(r->user_ids.begin(), r->user_ids.end(), me);
        // Adding a reaction that is already there changes nothing: no new rev and no frame, but
        // still the same successful answer.
        if (!already) {
          const auto mine = std::count_if(m.reactions.begin(), m.reactions.end(), [&](const Reaction& x) {
            return std::count(x.user_ids.begin(), x.user_ids.end(), me) > 0;
          });
          // With three different emojis already on the message, a fourth from the same person is
          // refused until they take one back.
          if (static_cast<std::size_t>(mine) >= kReactionsPerUser) return ctx.problem(400, "reaction.limit");
          if (r == m.reactions.end()) {
            // Applies only to an emoji that is new to the message. When 20 are there, people can
            // still join any of those.
            if (m.reactions.size() >= kEmojisPerMessage) return ctx.problem(400, "reaction.too_many");
            m.reactions.push_back(Reaction{emoji, {me}});
          } else {
            r->user_ids.push_back(me);
          }
          announce_update(ctx.service, ctx.w, c, m);
        }
      } else if (r != m.reactions.end()) {
        auto u = std::find(r->user_ids.begin(), r->user_ids.end(), me);
        if (u != r->user_ids.end()) {
          r->user_ids.erase(u);
          // An emoji without people is removed, so it no longer counts towards the message's
          // limit. The iterator is invalid after this and isn't used again.
          if (r->user_ids.empty()) m.reactions.erase(r);
          announce_update(ctx.service, ctx.w, c, m);
        }
      }
      return Response::json(200, message_json(ctx.w, c, m, me));
    }
  }
  return ctx.problem(404, "message.not_found");
}

// A message is pinned when its pinned_at holds a text; a missing or null value means it isn't.
bool is_pinned(const Message& m) {
  auto it = m.parts.find("pinned_at");
  return it != m.parts.end() && it->value().is_string();
}

// The chat's pinned messages, newest pin first (the times are all this service's).
Response get_pins(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  const std::string& me = ctx.me->id;
  std::vector<const Message*> pinned;
  for (const auto& m : c->messages) {
    if (is_pinned(m) && !m.deleted_at && visible_to(*c, m, me)) pinned.push_back(&m);
  }
  // at() and as_string() can't throw here, since is_pinned has checked both the key and the type.
  // Pins with equal times stay in the order of the messages.
  std::stable_sort(pinned.begin(), pinned.end(), [](const Message* a, const Message* b) {
    return a->parts.at("pinned_at").as_string() > b->parts.at("pinned_at").as_string();
  });
  json::array items;
  for (const auto* m : pinned) items.emplace_back(message_json(ctx.w, *c, *m, me));
  json::object o;
  o["items"] = std::move(items);
  return Response::json(200, o);
}

// Pins or unpins a message the caller can see; the chat's pin permission decides who
// may, and a chat holds at most 50 pinned messages. Asking for the state a message
// already has changes nothing.
Response pin(Ctx& ctx, bool on) {
  const std::string message_id = lower_ascii(ctx.params.at(0));
  const std::string& me = ctx.me->id;
  for (auto& [cid, c] : ctx.w.conversations) {
    const Member* member = c.member(me);
    if (!member) continue;
    for (auto& m : c.messages) {
      if (m.id != message_id || !visible_to(c, m, me)) continue;
      if (m.deleted_at) return ctx.problem(404, "message.not_found");
      const bool moderator = member->role == "owner" || member->admin;
      // The permission is checked before the state, so a member who may not pin is refused even
      // when the request would change nothing.
      if (c.permissions.pin == "admins" && !moderator) return ctx.problem(403, "pin.not_allowed");
      if (on == is_pinned(m)) return Response::json(200, message_json(ctx.w, c, m, me));
      if (on) {
        // Counts the same way as the pin list, without deleted messages. With 49 pinned, one more
        // is allowed; with 50, it is refused.
        const auto count = std::count_if(c.messages.begin(), c.messages.end(),
                                         [](const Message& x) { return is_pinned(x) && !x.deleted_at; });
        if (static_cast<std::size_t>(count) >= kPinsPerChat) return ctx.problem(400, "pin.limit");
        m.parts["pinned_at"] = rfc3339(ctx.w.now());
        m.parts["pinned_by"] = me;
      } else {
        m.parts.erase("pinned_at");
        m.parts.erase("pinned_by");
      }
      // The pin is part of the message, so pinning travels as an ordinary message update and shows
      // up in the change feed.
      announce_update(ctx.service, ctx.w, c, m);
      return Response::json(200, message_json(ctx.w, c, m, me));
    }
  }
  return ctx.problem(404, "message.not_found");
}

Response mark_read(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto seq = get_int(*body, "seq");
  if (!seq) return bad_body(ctx);
  Member* me = c->member(ctx.me->id);
  // A number beyond the newest message is cut down, so messages yet to come can't be marked as
  // read.
  const std::int64_t target = std::min(*seq, c->last_seq);
  // The mark only moves forward. With the newest at 40 and the mark at 30, asking for 99 sets 40;
  // asking for 20 after that changes nothing and sends no frame.
  if (target > me->last_read_seq) {
    me->last_read_seq = target;
    me->settings.marked_unread = false;
    // The caller is told as well, so their other devices follow.
    to_members(ctx.service, *c, conversation_read_frame(c->id, ctx.me->id, target));
  }
  return Response::no_content();
}

Response put_draft(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto text = get_string(*body, "text");
  if (!text) return bad_body(ctx);
  if (utf8_length(*text) > ctx.w.max_message_chars) return ctx.problem(400, "message.too_long");
  Draft d;
  d.thread_root_id = get_string(*body, "thread_root_id");
  // In lower case so that the key equals the root id on a sent reply; deliver_message uses that id
  // to drop the draft.
  if (d.thread_root_id) d.thread_root_id = lower_ascii(*d.thread_root_id);
  d.text = *text;
  d.reply_to_id = get_string(*body, "reply_to_id");
  if (d.reply_to_id) d.reply_to_id = lower_ascii(*d.reply_to_id);
  d.reply_quote = get_string(*body, "reply_quote");
  d.updated_at = ctx.w.now_text();
  Member* me = c->member(ctx.me->id);
  const std::string key = d.thread_root_id.value_or("");
  // Blank text clears the draft only when no reply target is set. With one, the draft is kept,
  // since choosing the message to answer is already worth saving.
  const bool cleared = trim_ascii(d.text).empty() && !d.reply_to_id;
  if (cleared) {
    me->drafts.erase(key);
  } else {
    me->drafts[key] = d;
  }
  // The frame names the realtime connection of the session that wrote the draft; when it has none,
  // a fresh id takes that place.
  std::string rt = ctx.service.realtime_id_for(ctx.session->id);
  ctx.to_user(ctx.me->id, draft_updated_frame(c->id, d.thread_root_id, cleared ? std::nullopt : std::optional<Draft>(d),
                                              rt.empty() ? new_uuid() : rt));
  if (cleared) return Response::no_content();
  return Response::json(200, draft_json(d));
}

}  // namespace

// Pins and reactions share one handler per pair of routes, and the method decides the flag: PUT
// sets and DELETE clears. Message routes carry no chat id, so those handlers look for the chat
// themselves.
void add_chat_routes(std::vector<Route>& r) {
  r.push_back({"GET", "v1/conversations", true, list_conversations});
  r.push_back({"POST", "v1/conversations", true, create_conversation});
  r.push_back({"GET", "v1/conversations/{}", true, get_conversation});
  r.push_back({"GET", "v1/conversations/{}/members", true, get_members});
  r.push_back({"GET", "v1/conversations/{}/messages", true, get_messages});
  r.push_back({"POST", "v1/conversations/{}/messages", true, send_message});
  r.push_back({"GET", "v1/conversations/{}/changes", true, get_changes});
  r.push_back({"GET", "v1/conversations/{}/pins", true, get_pins});
  r.push_back({"PUT", "v1/messages/{}/pin", true, [](Ctx& c) { return pin(c, true); }});
  r.push_back({"DELETE", "v1/messages/{}/pin", true, [](Ctx& c) { return pin(c, false); }});
  r.push_back({"POST", "v1/conversations/{}/scheduled", true, schedule_message});
  r.push_back({"POST", "v1/conversations/{}/read", true, mark_read});
  r.push_back({"PUT", "v1/conversations/{}/draft", true, put_draft});
  r.push_back({"PUT", "v1/messages/{}/reactions/{}", true, [](Ctx& c) { return react(c, true); }});
  r.push_back({"DELETE", "v1/messages/{}/reactions/{}", true, [](Ctx& c) { return react(c, false); }});
}

std::string Service::post_text(const std::string& conversation_id, const std::string& sender, std::string body) {
  return post_message(conversation_id, sender, "text", std::move(body));
}

std::string Service::post_message(const std::string& conversation_id, const std::string& sender, std::string kind,
                                  std::optional<std::string> body, boost::json::object parts) {
  // The lock is held until the message is stored and announced, because delivery changes the
  // shared world in several steps. The returned id is copied before the lock is released.
  std::lock_guard lock(mutex_);
  // at() throws std::out_of_range for an unknown chat, so the chat must exist first.
  Conversation& c = world_.conversations.at(conversation_id);
  Message m;
  m.sender_id = sender;
  m.client_msg_id = new_uuid();
  m.kind = std::move(kind);
  m.body = std::move(body);
  m.parts = std::move(parts);
  // Goes straight to delivery without the checks in read_send. Blocks, slow mode, length and
  // encryption don't stop a message posted this way, and the sender needn't be a member.
  return deliver_message(*this, world_, c, std::move(m)).id;
}

}  // namespace vy::testing::fake
