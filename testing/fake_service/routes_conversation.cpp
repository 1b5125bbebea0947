// Conversation routes beyond the chat basics: people search, message deletion and
// hiding, clearing and deleting chats, threads (lists, follow, read, pages),
// read receipts, the scheduled-message calls and the delivery of scheduled messages
// at their time.

#include <algorithm>
#include <charconv>
#include <limits>

#include "fake_service/realtime_frames.h"
#include "fake_service/records.h"
#include "fake_service/service.h"
#include "json/time.h"

namespace vy::testing::fake {

namespace {

namespace json = boost::json;

// The largest limit a people search accepts; search_users answers 400 for anything above it
// instead of lowering it to fit.
constexpr std::size_t kSearchLimit = 50;
// The most ids one batch delete or hide takes. Exactly 100 pass; 101 refuse the whole request
// before any message is touched.
constexpr std::size_t kBatchLimit = 100;
// Cards in one answer of list_threads. The size is fixed, so the next cursor is the old offset
// plus this number, as long as more cards follow.
constexpr std::size_t kThreadsPage = 20;
constexpr std::int64_t kThreadPageMax = 100;
constexpr std::size_t kReceiptsPage = 50;
constexpr auto kScheduleHorizon = std::chrono::hours(24 * 365);

Response bad_body(const Ctx& ctx) { return ctx.problem(400, "request.invalid"); }

// The one-key list answer {"items": [...]}.
Response items_answer(json::array items) {
  json::object o;
  o["items"] = std::move(items);
  return Response::json(200, o);
}

// Two separate things hide a message: cleared_seq belongs to the chat and counts for all its
// members, hidden_for names single users. With cleared_seq 12, a message of seq 12 is gone for
// everyone and seq 13 still shows.
bool visible_to(const Conversation& c, const Message& m, const std::string& viewer) {
  return m.seq > c.cleared_seq && !m.hidden_for.count(viewer);
}

// A chat that does not exist and a chat the caller is not in both give nullptr, so handlers answer
// the same 404 for either. A result also means that member(ctx.me->id) is not null, which
// delete_conversation relies on. It reads the first path parameter, so the route must have a
// placeholder.
Conversation* my_conversation(Ctx& ctx) {
  auto it = ctx.w.conversations.find(lower_ascii(ctx.params.at(0)));
  if (it == ctx.w.conversations.end() || !it->second.member(ctx.me->id)) return nullptr;
  return &it->second;
}

// The message of the first path parameter, in a chat of the caller that shows it.
std::pair<Conversation*, Message*> my_message(Ctx& ctx) {
  // Ids are compared as exact text, so the parameter is lower-cased first and an upper-case id
  // still finds its message.
  const std::string id = lower_ascii(ctx.params.at(0));
  for (auto& [cid, c] : ctx.w.conversations) {
    if (!c.member(ctx.me->id)) continue;
    for (auto& m : c.messages)
      if (m.id == id && visible_to(c, m, ctx.me->id)) return {&c, &m};
  }
  // Unknown, hidden, cleared and foreign messages all end here, so callers cannot tell them apart
  // and answer 404 for each.
  return {nullptr, nullptr};
}

// An absent key gives none and leaves bad alone; a malformed or out-of-range number gives none and
// sets bad. The flag is never reset to false, so one variable can gather the result of several
// calls and be checked once at the end.
std::optional<std::int64_t> query_int(const Request& req, std::string_view key, bool& bad) {
  const std::string* v = req.query_value(key);
  if (!v) return std::nullopt;
  std::int64_t out = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
  // The whole value has to be a number: "12" passes, while "12x" stops before the end and an empty
  // value has no digits, so both set bad.
  if (ec != std::errc() || p != v->data() + v->size()) {
    bad = true;
    return std::nullopt;
  }
  return out;
}

// An offset cursor of this service: its decimal text.
std::size_t cursor_offset(const Request& req) {
  // No error is reported from here: a missing cursor, or one that does not start with a number,
  // reads as offset 0 and gives the first page.
  const std::string* v = req.query_value("cursor");
  std::size_t out = 0;
  if (v) std::from_chars(v->data(), v->data() + v->size(), out);
  return out;
}

std::string lower_text(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values other than EOF, and char may be signed, so each
  // byte goes through unsigned char first.
  for (auto& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

std::string trim_spaces(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  // Text that is empty or all blanks has no first character to keep; without this return, substr
  // would be called with npos and throw.
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

void announce_update(Service& service, const World& w, Conversation& c, Message& m) {
  // Every change takes the next revision of the chat, not of the message, so the revisions of one
  // chat's updates keep rising across its messages. It must be set before the frames are built,
  // because they carry the message as it stands then.
  m.rev = ++c.last_rev;
  // The frame is built anew for each member because message_json takes the viewer. Members who hid
  // the message get nothing, so an update does not bring it back to them.
  for (const auto& mem : c.members) {
    if (m.hidden_for.count(mem.user_id)) continue;
    service.publish(mem.user_id, message_updated_frame(message_json(w, c, m, mem.user_id)));
  }
}

// One entry that is not a UUID string makes the whole list invalid, so a batch is never half read.
// An empty array is valid and gives an empty list. Duplicates are kept; the handlers deal with
// them.
std::optional<std::vector<std::string>> read_ids(const json::object& body) {
  auto it = body.find("ids");
  if (it == body.end() || !it->value().is_array()) return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& v : it->value().as_array()) {
    if (!v.is_string() || !looks_like_uuid(v.as_string())) return std::nullopt;
    ids.push_back(lower_ascii(v.as_string()));
  }
  return ids;
}

// ---- people -------------------------------------------------------------------

Response search_users(Ctx& ctx) {
  const std::string* q = ctx.req.query_value("q");
  bool bad = false;
  const auto limit = query_int(ctx.req, "limit", bad);
  // bad is checked first since a malformed limit comes back as none and would otherwise pass for
  // the default of 20.
  if (bad || (limit && (*limit < 1 || *limit > static_cast<std::int64_t>(kSearchLimit)))) return bad_body(ctx);
  // A missing or blank q becomes an empty needle, which matches every account that may be found.
  const std::string needle = lower_text(trim_spaces(q ? *q : ""));
  json::array items;
  for (const auto& [id, a] : ctx.w.accounts) {
    if (items.size() >= static_cast<std::size_t>(limit.value_or(20))) break;
    // An account that lets nobody find it is still shown to its own user. Deleted accounts are
    // left out even then.
    if (a.deleted || (a.privacy && a.privacy->find == "nobody" && a.id != ctx.me->id)) continue;
    if (!needle.empty() && lower_text(a.username).find(needle) == std::string::npos &&
        lower_text(a.display_name).find(needle) == std::string::npos)
      continue;
    items.emplace_back(user_json(ctx.w, a));
  }
  return items_answer(std::move(items));
}

// ---- deleting and hiding messages ---------------------------------------------

// Why the caller may not delete the message for everyone, or none.
std::optional<std::string> delete_refusal(const World& w, const Conversation& c, const Message& m,
                                          const std::string& me) {
  // The order of the checks decides the code the caller sees: a message that is already deleted
  // reports that, whoever asks, before ownership or the time window is looked at.
  if (m.deleted_at) return "message.deleted";
  if (m.kind == "system") return "message.not_own";
  const Member* member = c.member(me);
  const bool moderator = member && (member->role == "owner" || member->admin);
  // For another person's message only the role counts: an owner or admin may delete it at any age,
  // since this branch returns before the window is checked. Their own messages still go through
  // the window below.
  if (m.sender_id != me) {
    if (!moderator || c.kind == "saved") return "message.not_own";
    return std::nullopt;
  }
  // A window of 0 seconds means no time limit, not that deletion is forbidden. The saved chat has
  // no limit either.
  if (c.kind == "saved" || w.policy.delete_window_seconds == 0) return std::nullopt;
  const auto window = std::chrono::seconds(w.policy.delete_window_seconds);
  const auto created = murmelo::json::parse_rfc3339(m.created_at);
  // The last moment of the window still counts. With a window of 3600 seconds, a message created
  // at 10:00:00 can be deleted at 11:00:00 exactly, and is refused at 11:00:01. A creation time
  // that does not parse does not block the deletion.
  if (created && std::chrono::system_clock::time_point(std::chrono::duration_cast<Clock::duration>(
                     created->time_since_epoch())) + window < w.now())
    return "message.delete_window_expired";
  return std::nullopt;
}

// The message stays in the chat as an emptied entry, so its seq and its place remain. The fields
// are changed before the announcement so that the frames show the deleted state and not the old
// body. Callers must have asked delete_refusal first; nothing is checked here.
void delete_for_everyone(Ctx& ctx, Conversation& c, Message& m) {
  m.deleted_at = ctx.w.now_text();
  m.deleted_by = ctx.me->id;
  m.body.reset();
  m.links.clear();
  announce_update(ctx.service, ctx.w, c, m);
}

Response delete_message(Ctx& ctx) {
  auto [c, m] = my_message(ctx);
  if (!m) return ctx.problem(404, "message.not_found");
  // An already deleted message is a conflict with its state (409); every other refusal is a matter
  // of rights (403).
  if (auto refusal = delete_refusal(ctx.w, *c, *m, ctx.me->id))
    return ctx.problem(*refusal == "message.deleted" ? 409 : 403, *refusal);
  delete_for_everyone(ctx, *c, *m);
  return Response::no_content();
}

Response delete_messages(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  auto ids = read_ids(*body);
  if (!ids || ids->size() > kBatchLimit) return bad_body(ctx);
  json::array items;
  // Each id gets its own result, in the order asked, and a refusal does not stop the rest. An id
  // given twice is deleted the first time and reports message.deleted the second time.
  for (const auto& id : *ids) {
    json::object o;
    o["id"] = id;
    // The search stays within the chat of the path, so an id from another chat counts as not found
    // even if the caller is a member there.
    auto m = std::find_if(c->messages.begin(), c->messages.end(), [&](const Message& x) { return x.id == id; });
    std::optional<std::string> refusal;
    if (m == c->messages.end() || !visible_to(*c, *m, ctx.me->id))
      refusal = "message.not_found";
    else
      refusal = delete_refusal(ctx.w, *c, *m, ctx.me->id);
    if (!refusal) delete_for_everyone(ctx, *c, *m);
    o["deleted"] = !refusal;
    o["code"] = refusal ? json::value(*refusal) : json::value(nullptr);
    items.emplace_back(std::move(o));
  }
  return items_answer(std::move(items));
}

Response hide_messages(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  auto ids = read_ids(*body);
  if (!ids || ids->size() > kBatchLimit) return bad_body(ctx);
  std::vector<std::string> hidden;
  // The loop runs over the messages and not over the ids, so the answer is in chat order and a
  // repeated id appears once. Unknown or already hidden ids are left out of hidden_ids without an
  // error.
  for (auto& m : c->messages) {
    if (std::find(ids->begin(), ids->end(), m.id) == ids->end() || !visible_to(*c, m, ctx.me->id)) continue;
    m.hidden_for.insert(ctx.me->id);
    hidden.push_back(m.id);
  }
  // Only the caller's own clients are told, as nothing changes for the other members. No frame
  // goes out when nothing was hidden.
  if (!hidden.empty()) ctx.to_user(ctx.me->id, messages_hidden_frame(c->id, hidden));
  json::object o;
  o["hidden_ids"] = string_array(hidden);
  return Response::json(200, o);
}

// ---- clearing and deleting chats ------------------------------------------------

Response clear_conversation(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto for_both = get_bool(*body, "for_both");
  if (!for_both) return bad_body(ctx);
  // The kind of chat is checked before the policy, so a group gets the 400 even where clearing for
  // both is switched off.
  if (*for_both && c->kind != "dm") return ctx.problem(400, "conversation.clear_both_dm_only");
  if (*for_both && ctx.w.policy.delete_chats_for_everyone != "on")
    return ctx.problem(403, "conversation.clear_both_disabled");
  // The last seq is taken once and used for the state, the frames, the read mark and the answer,
  // so all of them name the same point.
  const std::int64_t through = c->last_seq;
  if (*for_both) {
    // No message is removed; raising cleared_seq makes visible_to reject everything up to it for
    // both sides. Messages that arrive later have a higher seq and show as usual.
    c->cleared_seq = through;
    for (const auto& m : c->members)
      ctx.service.publish(m.user_id, conversation_cleared_frame(c->id, through, ctx.me->id, true));
  } else {
    // cleared_seq would clear the chat for the other members too, so a one-sided clear marks each
    // present message as hidden for the caller.
    for (auto& m : c->messages) m.hidden_for.insert(ctx.me->id);
    ctx.to_user(ctx.me->id, conversation_cleared_frame(c->id, through, ctx.me->id, false));
  }
  // Cleared messages must not go on counting as unread for the caller. The maximum keeps the read
  // mark from moving back.
  if (Member* me = c->member(ctx.me->id)) me->last_read_seq = std::max(me->last_read_seq, through);
  json::object o;
  o["cleared_seq"] = through;
  return Response::json(200, o);
}

Response delete_conversation(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  if (c->kind != "group") return ctx.problem(400, "conversation.delete_group_only");
  const Member* me = c->member(ctx.me->id);
  if (me->role != "owner" && !me->admin) return ctx.problem(403, "conversation.admins_only");
  ConversationChange change;
  change.conversation_id = c->id;
  // Gone for everyone: each member's clients forget it and clear their copies.
  change.removed = true;
  change.deleted = true;
  // Kept for the members' computers that are not connected: the chat leaves their
  // lists at their next refresh anyway, but only this says it was deleted.
  for (const auto& m : c->members) ctx.service.publish_kept(m.user_id, conversation_updated_frame(change));
  // This has to come after the frames: erasing destroys the conversation that c points to, with
  // the member list the loop above reads.
  ctx.w.conversations.erase(c->id);
  return Response::no_content();
}

// ---- threads --------------------------------------------------------------------

bool is_root(const Conversation& c, const Message& m, const std::string& viewer) {
  // A message counts as the root of a thread only once it has replies, so a followed message
  // without replies is not listed yet.
  return !m.thread_root_id && m.reply_count > 0 && visible_to(c, m, viewer);
}

// Replies come out in the order the chat stores them. thread_page runs a binary search on the
// result, so that order must be ascending by seq. The pointers lead into c.messages and hold only
// while that container is unchanged.
std::vector<const Message*> replies_of(const Conversation& c, const std::string& root, const std::string& viewer) {
  std::vector<const Message*> out;
  for (const auto& m : c.messages)
    if (m.thread_root_id && *m.thread_root_id == root && visible_to(c, m, viewer)) out.push_back(&m);
  return out;
}

// With only set, the list covers that one chat and ignores unread_only; with nullptr it covers all
// chats of the caller. Both forms first collect and sort every card and then cut out the page.
Response list_threads(Ctx& ctx, Conversation* only) {
  const bool unread_only = !only && ctx.req.query_value("unread_only") && *ctx.req.query_value("unread_only") == "true";
  const auto& marks = ctx.w.thread_marks[ctx.me->id];
  struct Card {
    const Conversation* c;
    const Message* root;
    ThreadMark mark;
    std::uint32_t unread;
  };
  std::vector<Card> cards;
  std::uint32_t unread_threads = 0;
  for (const auto& [cid, c] : ctx.w.conversations) {
    if (!c.member(ctx.me->id) || (only && only->id != c.id)) continue;
    for (const auto& m : c.messages) {
      auto mark = marks.find(m.id);
      // Only threads with a stored mark that says following are listed. A thread the caller never
      // followed or read may have no mark at all and is passed over.
      if (mark == marks.end() || !mark->second.following || !is_root(c, m, ctx.me->id)) continue;
      std::uint32_t unread = 0;
      // Unread replies are those past the caller's mark; the caller's own replies and deleted ones
      // do not count.
      for (const auto* r : replies_of(c, m.id, ctx.me->id))
        if (r->seq > mark->second.last_read_seq && r->sender_id != ctx.me->id && !r->deleted_at) ++unread;
      // Counted before the filter and before paging, so unread_threads is the total over all chats
      // covered and not just this page.
      if (unread > 0) ++unread_threads;
      if (unread_only && unread == 0) continue;
      cards.push_back({&c, &m, mark->second, unread});
    }
  }
  // The thread with the latest reply comes first, and roots without a reply time sort last because
  // an empty string is smallest. The stable sort keeps equal times in the order they were
  // collected, which offset cursors need to give the same order on each request.
  std::stable_sort(cards.begin(), cards.end(), [](const Card& a, const Card& b) {
    return a.root->last_reply_at.value_or("") > b.root->last_reply_at.value_or("");
  });
  // Capping at the number of cards turns a cursor past the end into an empty page. With 45 cards,
  // cursor "20" gives cards 20 to 39 and next cursor "40"; that one gives the last five and a null
  // cursor.
  const std::size_t from = std::min(cursor_offset(ctx.req), cards.size());
  const std::size_t to = std::min(from + kThreadsPage, cards.size());
  json::array items;
  for (std::size_t i = from; i < to; ++i) {
    const Card& card = cards[i];
    json::object o;
    o["root"] = message_json(ctx.w, *card.c, *card.root, ctx.me->id);
    auto replies = replies_of(*card.c, card.root->id, ctx.me->id);
    json::array last;
    // Walks from the end, so last_replies holds at most three replies with the newest first, the
    // reverse of the order in thread_page.
    for (auto it = replies.rbegin(); it != replies.rend() && last.size() < 3; ++it)
      last.emplace_back(message_json(ctx.w, *card.c, **it, ctx.me->id));
    o["last_replies"] = std::move(last);
    o["unread"] = card.unread;
    o["following"] = card.mark.following;
    o["last_read_seq"] = card.mark.last_read_seq;
    items.emplace_back(std::move(o));
  }
  json::object o;
  o["items"] = std::move(items);
  o["next_cursor"] = to < cards.size() ? json::value(std::to_string(to)) : json::value(nullptr);
  o["unread_threads"] = unread_threads;
  return Response::json(200, o);
}

Response my_threads(Ctx& ctx) { return list_threads(ctx, nullptr); }

Response conversation_threads(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  return list_threads(ctx, c);
}

Response follow_thread(Ctx& ctx) {
  auto [c, root] = my_message(ctx);
  // A message that is itself a reply cannot be followed and answers like a missing one; marks are
  // kept under root ids only.
  if (!root || root->thread_root_id) return ctx.problem(404, "message.not_found");
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto following = get_bool(*body, "following");
  if (!following) return bad_body(ctx);
  // The mark is created here if the caller has none. Only the following flag changes, so the read
  // position survives unfollowing and following again.
  ctx.w.thread_marks[ctx.me->id][root->id].following = *following;
  ctx.to_user(ctx.me->id, thread_follow_frame(c->id, root->id, *following));
  return Response::no_content();
}

Response read_thread(Ctx& ctx) {
  auto [c, root] = my_message(ctx);
  if (!root || root->thread_root_id) return ctx.problem(404, "message.not_found");
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto seq = get_int(*body, "seq");
  if (!seq) return bad_body(ctx);
  auto& mark = ctx.w.thread_marks[ctx.me->id][root->id];
  // The mark only moves forward. After seq 8, a late request with seq 5 changes nothing and sends
  // no frame, yet still answers 204.
  if (*seq > mark.last_read_seq) {
    mark.last_read_seq = *seq;
    ctx.to_user(ctx.me->id, thread_read_frame(c->id, root->id, *seq));
  }
  return Response::no_content();
}

Response thread_page(Ctx& ctx) {
  auto [c, root] = my_message(ctx);
  if (!root || root->thread_root_id) return ctx.problem(404, "message.not_found");
  bool bad = false;
  // The default of 50 also covers a malformed limit, but bad stays set, so such a request is
  // refused below and not served with the default.
  const auto limit = query_int(ctx.req, "limit", bad).value_or(50);
  const auto before = query_int(ctx.req, "before_seq", bad);
  const auto after = query_int(ctx.req, "after_seq", bad);
  const auto around = query_int(ctx.req, "around_seq", bad);
  // At most one of the three anchors may be given; the has_value() results add up as 0 or 1 each.
  if (bad || limit < 1 || limit > kThreadPageMax || (before.has_value() + after.has_value() + around.has_value()) > 1)
    return bad_body(ctx);
  auto replies = replies_of(*c, root->id, ctx.me->id);
  const auto n = static_cast<std::int64_t>(replies.size());
  std::int64_t from = 0, to = n;  // [from, to)
  // Gives the index of the first reply whose seq is not below the one asked, or n if there is
  // none. The seq need not belong to a reply, so gaps in the numbering are fine.
  auto index_of = [&](std::int64_t seq) {
    return static_cast<std::int64_t>(
        std::lower_bound(replies.begin(), replies.end(), seq, [](const Message* m, std::int64_t s) { return m->seq < s; }) -
        replies.begin());
  };
  // With reply seqs 3, 5, 8, 9: before_seq 8 and limit 1 give index 2 as the end, so the page is
  // 5. after_seq 5 looks for 6 and starts at 8, leaving out 5 itself. around_seq 8 with limit 2
  // starts one earlier and gives 5 and 8. Without an anchor the page is the newest replies.
  if (before) {
    to = index_of(*before);
    from = std::max<std::int64_t>(0, to - limit);
  } else if (after) {
    from = index_of(*after + 1);
    to = std::min(n, from + limit);
  } else if (around) {
    const auto at = index_of(*around);
    from = std::max<std::int64_t>(0, at - limit / 2);
    to = std::min(n, from + limit);
  } else {
    from = std::max<std::int64_t>(0, n - limit);
  }
  json::array items;
  for (auto i = from; i < to; ++i) items.emplace_back(message_json(ctx.w, *c, *replies[static_cast<std::size_t>(i)], ctx.me->id));
  const auto mark = ctx.w.thread_marks[ctx.me->id][root->id];
  json::object o;
  o["root"] = message_json(ctx.w, *c, *root, ctx.me->id);
  o["items"] = std::move(items);
  o["has_more_before"] = from > 0;
  o["has_more_after"] = to < n;
  o["following"] = mark.following;
  o["last_read_seq"] = mark.last_read_seq;
  // Not null, because my_message only returns chats the caller is a member of.
  const Member* me = c->member(ctx.me->id);
  auto draft = me->drafts.find(root->id);
  o["draft"] = draft == me->drafts.end() ? json::value(nullptr) : json::value(draft_json(draft->second));
  return Response::json(200, o);
}

// ---- receipts ---------------------------------------------------------------------

Response receipts(Ctx& ctx) {
  auto [c, m] = my_message(ctx);
  if (!m) return ctx.problem(404, "message.not_found");
  if (ctx.w.policy.read_receipts != "on") return ctx.problem(403, "receipts.disabled");
  const std::string* tab = ctx.req.query_value("tab");
  if (tab && *tab != "read" && *tab != "not_read") return bad_body(ctx);
  const bool counts_only = ctx.req.query_value("counts_only") && *ctx.req.query_value("counts_only") == "true";
  std::vector<const Member*> read, not_read;
  for (const auto& mem : c->members) {
    // The sender is in neither list, so the two counts add up to the number of other members.
    if (mem.user_id == m->sender_id) continue;
    (mem.last_read_seq >= m->seq ? read : not_read).push_back(&mem);
  }
  const std::size_t from = cursor_offset(ctx.req);
  // The cursor counts within the list of the chosen tab, so to and next_cursor are measured
  // against that list alone.
  const auto& listed = (tab && *tab == "not_read") ? not_read : read;
  const std::size_t to = std::min(listed.size(), from + kReceiptsPage);
  json::array read_items, not_read_items;
  // Without a tab the answer is whole: both lists, no totals, no cursor.
  const bool whole = !tab;
  if (!counts_only) {
    for (std::size_t i = 0; i < read.size(); ++i) {
      // The test of whole comes first because tab is null in that case and must not be read. In
      // the tab form only the chosen list is filled, and the other stays an empty array.
      if (!whole && (tab->compare("read") != 0 || i < from || i >= to)) continue;
      json::object r;
      r["user_id"] = read[i]->user_id;
      // Members keep a read position and not a time for each message, so the message's creation
      // time is given as read_at.
      r["read_at"] = m->created_at;
      read_items.emplace_back(std::move(r));
    }
    for (std::size_t i = 0; i < not_read.size(); ++i) {
      if (!whole && (tab->compare("not_read") != 0 || i < from || i >= to)) continue;
      not_read_items.emplace_back(not_read[i]->user_id);
    }
  }
  json::object o;
  o["message_id"] = m->id;
  o["read"] = std::move(read_items);
  o["not_read"] = std::move(not_read_items);
  if (!whole) {
    o["read_count"] = read.size();
    o["not_read_count"] = not_read.size();
    // With 120 readers, cursor "50" lists entries 50 to 99 and the next cursor is "100". Asking
    // for counts alone lists nothing, so there is no next page.
    o["next_cursor"] = !counts_only && to < listed.size() ? json::value(std::to_string(to)) : json::value(nullptr);
  }
  return Response::json(200, o);
}

// ---- scheduled messages -------------------------------------------------------------

ScheduledMessage* my_scheduled(Ctx& ctx) {
  auto it = ctx.w.scheduled.find(lower_ascii(ctx.params.at(0)));
  if (it == ctx.w.scheduled.end() || it->second.sender_id != ctx.me->id) return nullptr;
  return &it->second;
}

bool waiting(const ScheduledMessage& s) { return s.waiting(); }

std::optional<Clock::time_point> parse_time(const std::string& text) {
  auto t = murmelo::json::parse_rfc3339(text);
  if (!t) return std::nullopt;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(t->time_since_epoch()));
}

// The refusal of a send time, or none.
std::optional<std::string_view> send_at_refusal(const World& w, const std::string& send_at) {
  const auto t = parse_time(send_at);
  if (!t) return "scheduled.when_required";
  // The present moment already counts as past, while a time exactly at the horizon is still
  // accepted.
  if (*t <= w.now()) return "scheduled.in_past";
  if (*t > w.now() + kScheduleHorizon) return "scheduled.too_far";
  return std::nullopt;
}

// The refusal of a change of a scheduled message, or none.
std::optional<std::pair<unsigned, std::string_view>> change_refusal(const ScheduledMessage& s) {
  // The sent state is tested first so that it gives 409; after the waiting test it could only show
  // as not found. The hold comes last: a held message still exists and waits, but can no longer be
  // edited.
  if (s.status == "sent") return std::pair{409u, "scheduled.already_sent"};
  if (!waiting(s)) return std::pair{404u, "scheduled.not_found"};
  if (s.hold) return std::pair{409u, "scheduled.hold_not_editable"};
  return std::nullopt;
}

Response list_scheduled(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  std::vector<const ScheduledMessage*> list;
  for (const auto& [id, s] : ctx.w.scheduled)
    if (s.conversation_id == c->id && s.sender_id == ctx.me->id && waiting(s)) list.push_back(&s);
  std::stable_sort(list.begin(), list.end(),
                   [](const ScheduledMessage* a, const ScheduledMessage* b) { return a->send_at < b->send_at; });
  json::array items;
  for (const auto* s : list) items.emplace_back(scheduled_json(*s));
  return items_answer(std::move(items));
}

Response patch_scheduled(Ctx& ctx) {
  ScheduledMessage* s = my_scheduled(ctx);
  if (!s) return ctx.problem(404, "scheduled.not_found");
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  // send_scheduled_now and cancel_scheduled do not ask change_refusal, so a held message can still
  // be sent early or cancelled.
  if (auto refusal = change_refusal(*s)) return ctx.problem(refusal->first, refusal->second);
  const auto send_at = get_string(*body, "send_at");
  const auto text = get_string(*body, "body");
  if (!send_at && !text) return ctx.problem(400, "scheduled.no_change");
  // Both fields are checked in full before either is stored, so a request with a good time and a
  // bad text leaves the scheduled message as it was.
  if (send_at) {
    if (auto refusal = send_at_refusal(ctx.w, *send_at)) return ctx.problem(400, *refusal);
  }
  if (text) {
    // Trimming is only for this test; the text is stored with its blanks.
    if (trim_spaces(*text).empty()) return ctx.problem(400, "message.empty");
    if (utf8_length(*text) > ctx.w.max_message_chars) return ctx.problem(400, "message.too_long");
  }
  // Giving the values it already has counts as no change, so no update frame goes out. One field
  // that differs is enough to go on.
  if ((!send_at || *send_at == s->send_at) && (!text || *text == s->body)) return ctx.problem(400, "scheduled.no_change");
  if (send_at) s->send_at = *send_at;
  if (text) s->body = *text;
  // deliver_due_scheduled looks only at pending messages, so this puts the edited message in line
  // for delivery, and the old failure code goes with it.
  s->status = "pending";
  s->failure_code.reset();
  s->updated_at = ctx.w.now_text();
  ctx.to_user(ctx.me->id, scheduled_updated_frame(*s));
  return Response::json(200, scheduled_json(*s));
}

}  // namespace

// Sends a scheduled message now as the message it stands for.
std::optional<std::string> send_scheduled(Service& service, World& w, ScheduledMessage& s) {
  // The chat may have been deleted, or the sender may have left it, since the message was
  // scheduled. That ends as a failed status and not as an error to the caller.
  auto c = w.conversations.find(s.conversation_id);
  if (c == w.conversations.end() || !c->second.member(s.sender_id)) {
    s.status = "failed";
    s.failure_code = "conversation.not_found";
  } else {
    Message m;
    m.sender_id = s.sender_id;
    m.client_msg_id = s.client_msg_id;
    m.kind = s.kind;
    m.body = s.body;
    m.reply_to_id = s.reply_to_id;
    m.reply_quote = s.reply_quote;
    m.silent = s.silent;
    m.thread_root_id = s.thread_root_id;
    Message& stored = deliver_message(service, w, c->second, std::move(m));
    s.status = "sent";
    s.message_id = stored.id;
  }
  // Runs for both outcomes: the hold is over, and the sender's clients get one frame with the
  // final state, whether sent or failed.
  s.hold = false;
  s.updated_at = w.now_text();
  service.publish(s.sender_id, scheduled_updated_frame(s));
  return s.message_id;
}

namespace {

Response send_scheduled_now(Ctx& ctx) {
  ScheduledMessage* s = my_scheduled(ctx);
  if (!s) return ctx.problem(404, "scheduled.not_found");
  if (s->status == "sent") return ctx.problem(409, "scheduled.already_sent");
  if (!waiting(*s)) return ctx.problem(404, "scheduled.not_found");
  const auto message_id = send_scheduled(ctx.service, ctx.w, *s);
  // No message id means send_scheduled took its failure branch, which sets failure_code, so it can
  // be read here.
  if (!message_id) return ctx.problem(404, *s->failure_code);
  const Conversation& c = ctx.w.conversations.at(s->conversation_id);
  for (const auto& m : c.messages)
    if (m.id == *message_id) return Response::json(200, message_json(ctx.w, c, m, ctx.me->id));
  return ctx.problem(500, "server.error");
}

Response cancel_scheduled(Ctx& ctx) {
  ScheduledMessage* s = my_scheduled(ctx);
  if (!s) return ctx.problem(404, "scheduled.not_found");
  if (s->status == "sent") return ctx.problem(409, "scheduled.already_sent");
  if (!waiting(*s)) return ctx.problem(404, "scheduled.not_found");
  s->status = "cancelled";
  s->updated_at = ctx.w.now_text();
  ctx.to_user(ctx.me->id, scheduled_updated_frame(*s));
  return Response::no_content();
}

}  // namespace

std::size_t Service::deliver_due_scheduled() {
  // Held for the whole pass, since the loop changes the scheduled messages and the chats of the
  // shared world.
  std::lock_guard lock(mutex_);
  std::size_t sent = 0;
  for (auto& [id, s] : world_.scheduled) {
    if (s.status != "pending") continue;
    const auto at = parse_time(s.send_at);
    // A send time that does not parse is skipped, and the message stays pending.
    if (!at) continue;
    // With a lead of 30 seconds and a send time of 12:00:00, a pass at 11:59:40 sets the hold and
    // a pass at 12:00:00 delivers. Testing s.hold first means the sender is told once and not on
    // each pass. A lead of zero switches holds off.
    if (*at > world_.now()) {
      if (!s.hold && world_.scheduled_hold_lead > Clock::duration::zero() &&
          *at - world_.scheduled_hold_lead <= world_.now()) {
        s.hold = true;
        s.updated_at = world_.now_text();
        publish(s.sender_id, scheduled_updated_frame(s));
      }
      continue;
    }
    send_scheduled(*this, world_, s);
    ++sent;
  }
  return sent;
}

// The {} in a path supplies the parameter that my_conversation, my_message and my_scheduled read,
// so a handler using one of them needs a path that has it.
void add_conversation_routes(std::vector<Route>& r) {
  r.push_back({"GET", "v1/users", true, search_users});
  r.push_back({"DELETE", "v1/messages/{}", true, delete_message});
  r.push_back({"POST", "v1/conversations/{}/messages/delete", true, delete_messages});
  r.push_back({"POST", "v1/conversations/{}/messages/hide", true, hide_messages});
  r.push_back({"POST", "v1/conversations/{}/clear", true, clear_conversation});
  r.push_back({"DELETE", "v1/conversations/{}", true, delete_conversation});
  r.push_back({"GET", "v1/me/threads", true, my_threads});
  r.push_back({"GET", "v1/conversations/{}/threads", true, conversation_threads});
  r.push_back({"PUT", "v1/messages/{}/thread/follow", true, follow_thread});
  r.push_back({"POST", "v1/messages/{}/thread/read", true, read_thread});
  r.push_back({"GET", "v1/messages/{}/thread", true, thread_page});
  r.push_back({"GET", "v1/messages/{}/receipts", true, receipts});
  r.push_back({"GET", "v1/conversations/{}/scheduled", true, list_scheduled});
  r.push_back({"PATCH", "v1/scheduled/{}", true, patch_scheduled});
  r.push_back({"POST", "v1/scheduled/{}/send", true, send_scheduled_now});
  r.push_back({"DELETE", "v1/scheduled/{}", true, cancel_scheduled});
}

}  // namespace vy::testing::fake
