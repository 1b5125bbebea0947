// Space routes: the user's spaces, the directory, one space, creating and editing,
// joining and leaving, members and roles, a space's channels and joining a channel.
// Roles are enforced as a real service would: owners and admins run a space,
// company administrators (account role "admin") run every space, the company space
// holds everyone and lets nobody leave.

#include <algorithm>
#include <charconv>

#include "fake_service/realtime_frames.h"
#include "fake_service/records.h"
#include "fake_service/service.h"
#include "fake_service/util.h"

namespace vy::testing::fake {

// Serves spaces and their channels from the in-memory world. A space holds its own member list,
// while its channels are ordinary conversations that name the space by id, so add_to_space and
// remove_from_space have to carry a membership change over to the channels. Handlers that take a
// space id resolve it through visible_space, then check rights, state and input, and announce
// changes to the space or its members. The member lookup returns a pointer into the vector, or
// null for a stranger, and adding or erasing members invalidates it.
SpaceMemberRecord* SpaceRecord::member(const std::string& user_id) {
  for (auto& m : members)
    if (m.user_id == user_id) return &m;
  return nullptr;
}

namespace {

namespace json = boost::json;

// Both limits are compared with utf8_length of the trimmed text, not with its size in bytes.
constexpr std::size_t kMaxSpaceName = 64;
constexpr std::size_t kMaxChannelTitle = 80;

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

bool company_admin(const Ctx& ctx) { return ctx.me->role == "admin"; }

// A company administrator passes without belonging to the space, so a true result does not mean
// that the caller has a member record.
bool manages(const Ctx& ctx, SpaceRecord& s) {
  if (company_admin(ctx)) return true;
  const auto* m = s.member(ctx.me->id);
  return m && (m->role == "owner" || m->role == "admin");
}

// Finds a space's channels by scanning all conversations, since the space keeps no list of them.
// The pointers refer to the stored conversations, so changes made through them are lasting.
std::vector<Conversation*> channels_of(World& w, const std::string& space_id) {
  std::vector<Conversation*> out;
  for (auto& [id, c] : w.conversations)
    if (c.kind == "channel" && c.channel && c.channel->space_id == space_id) out.push_back(&c);
  // The default channel leads and the rest follow by creation time: a default made at 10:02 still
  // precedes a channel made at 10:01. Equal times keep the map's order.
  std::stable_sort(out.begin(), out.end(), [](const Conversation* a, const Conversation* b) {
    if (a->channel->is_default != b->channel->is_default) return a->channel->is_default;
    return a->created_at < b->created_at;
  });
  return out;
}

// Supplies the channel count for the longer overload. It counts all channels of the space,
// including private ones the viewer is not in.
json::object space_json(World& w, const SpaceRecord& s, const std::string& viewer) {
  return space_json(w, s, viewer, channels_of(w, s.id).size());
}

// The space of the first path parameter when the caller may see it: a member, a
// company administrator, or anyone for an open space. Others learn nothing.
SpaceRecord* visible_space(Ctx& ctx) {
  auto it = ctx.w.spaces.spaces.find(lower_ascii(ctx.params.at(0)));
  if (it == ctx.w.spaces.spaces.end()) return nullptr;
  SpaceRecord& s = it->second;
  if (s.member(ctx.me->id) || company_admin(ctx) || s.visibility == "open") return &s;
  return nullptr;
}

// A missing or blank query matches everything. Otherwise this is a substring test on lowered text,
// so " Dev " finds "devops".
bool matches(const std::string& text, const std::string* q) {
  if (!q) return true;
  const std::string needle = lower_ascii(trimmed(*q));
  return needle.empty() || lower_ascii(text).find(needle) != std::string::npos;
}

// Pages a list of JSON items by an index cursor.
std::optional<json::object> page_of(const Ctx& ctx, json::array all) {
  // The cursor is a position in the list as rebuilt for this request, and without one the page
  // starts at 0.
  std::size_t start = 0;
  if (const std::string* cursor = ctx.req.query_value("cursor")) {
    auto [p, ec] = std::from_chars(cursor->data(), cursor->data() + cursor->size(), start);
    // The whole cursor must be a number: "12x" leaves characters over and an empty string fails to
    // parse. A start equal to the size is accepted and gives an empty page, so for 45 items "45"
    // passes and "46" is refused.
    if (ec != std::errc() || p != cursor->data() + cursor->size() || start > all.size()) return std::nullopt;
  }
  const std::size_t end = std::min(all.size(), start + ctx.w.spaces.page);
  json::array items;
  for (std::size_t i = start; i < end; ++i) items.push_back(all[i]);
  json::object o;
  o["items"] = std::move(items);
  // With 45 items and a page of 20, the cursors handed out are "20", then "40", then null to end
  // the listing.
  o["next_cursor"] = end < all.size() ? json::value(std::to_string(end)) : json::value(nullptr);
  return o;
}

Response paged(const Ctx& ctx, json::array all) {
  auto page = page_of(ctx, std::move(all));
  if (!page) return ctx.problem(400, "request.cursor_invalid");
  return Response::json(200, *page);
}

// Joining twice changes nothing, so callers need not check first, and an existing member keeps
// role and read position.
void join_conversation(Conversation& c, const std::string& user_id) {
  if (c.member(user_id)) return;
  Member m;
  m.user_id = user_id;
  // A newcomer starts with the existing history marked as read: with last_seq at 12, the first
  // message past the read position is 13.
  m.last_read_seq = c.last_seq;
  c.members.push_back(m);
}

void leave_conversation(Conversation& c, const std::string& user_id) {
  std::erase_if(c.members, [&](const Member& m) { return m.user_id == user_id; });
}

// Can be repeated without harm: an existing member keeps the old role and joining time, and the
// role argument is then ignored. The default channels are joined in either case.
void add_to_space(World& w, SpaceRecord& s, const std::string& user_id, std::string role) {
  if (!s.member(user_id)) s.members.push_back({user_id, std::move(role), w.now_text()});
  for (Conversation* c : channels_of(w, s.id))
    if (c->channel->is_default) join_conversation(*c, user_id);
}

// Takes the user out of all the space's channels, not just the default one. user_id must not refer
// into s.members, because the erase shifts those records before the loop uses the id again.
void remove_from_space(World& w, SpaceRecord& s, const std::string& user_id) {
  std::erase_if(s.members, [&](const SpaceMemberRecord& m) { return m.user_id == user_id; });
  for (Conversation* c : channels_of(w, s.id)) leave_conversation(*c, user_id);
}

// Stores a new channel with the creator as its owner and returns a reference to the stored
// conversation, so later joins act on that one. Any space_id already in info is overwritten.
Conversation& make_channel(World& w, const SpaceRecord& s, const std::string& creator, std::string title,
                           ChannelInfo info) {
  Conversation c;
  c.id = new_uuid();
  c.kind = "channel";
  c.title = std::move(title);
  c.created_by = creator;
  c.created_at = w.now_text();
  info.space_id = s.id;
  c.channel = std::move(info);
  Member owner;
  owner.user_id = creator;
  owner.role = "owner";
  c.members.push_back(owner);
  // The key is copied out first because c itself is moved into the map by the same call.
  auto id = c.id;
  return w.conversations.emplace(id, std::move(c)).first->second;
}

// Every member's sessions hear that the space changed.
void announce(const Ctx& ctx, const SpaceRecord& s) {
  // One frame serves all recipients. It goes to the members at the time of the call, so someone
  // just removed has to be told separately, as remove_member does.
  const std::string frame = space_updated_frame(s.id, false);
  for (const auto& m : s.members) ctx.to_user(m.user_id, frame);
}

std::size_t owners(const SpaceRecord& s) {
  return static_cast<std::size_t>(
      std::count_if(s.members.begin(), s.members.end(), [](const auto& m) { return m.role == "owner"; }));
}

Response list_spaces(Ctx& ctx) {
  json::array items;
  for (auto& [id, s] : ctx.w.spaces.spaces)
    if (s.member(ctx.me->id)) items.emplace_back(space_json(ctx.w, s, ctx.me->id));
  json::object o;
  o["items"] = std::move(items);
  return Response::json(200, o);
}

Response browse_spaces(Ctx& ctx) {
  const std::string* q = ctx.req.query_value("q");
  json::array all;
  for (auto& [id, s] : ctx.w.spaces.spaces) {
    // Lists just what the caller could newly join: open, not archived, and not already theirs.
    if (s.visibility != "open" || s.archived_at || s.member(ctx.me->id) || !matches(s.name, q)) continue;
    all.emplace_back(space_json(ctx.w, s, ctx.me->id));
  }
  return paged(ctx, std::move(all));
}

Response get_space(Ctx& ctx) {
  SpaceRecord* s = visible_space(ctx);
  if (!s) return ctx.problem(404, "space.not_found");
  return Response::json(200, space_json(ctx.w, *s, ctx.me->id));
}

// All checks, including the one on each listed user, come before the first write, so a refused
// request leaves no half-made space behind.
Response create_space(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  // A missing name becomes an empty string and is refused by the same test as a blank one.
  const std::string name = trimmed(get_string(*body, "name").value_or(""));
  if (name.empty() || utf8_length(name) > kMaxSpaceName) return ctx.problem(400, "request.invalid");
  const bool company = get_bool(*body, "is_company").value_or(false);
  const std::string visibility = get_string(*body, "visibility").value_or("open");
  if (visibility != "open" && visibility != "private") return ctx.problem(400, "request.invalid");
  std::vector<std::string> member_ids;
  if (const auto* ids = body->if_contains("member_ids")) {
    if (!ids->is_array()) return ctx.problem(400, "request.invalid");
    for (const auto& v : ids->as_array()) {
      if (!v.is_string()) return ctx.problem(400, "request.invalid");
      const std::string id = lower_ascii(std::string(v.as_string()));
      const Account* a = ctx.w.account(id);
      if (!a || a->deleted) return ctx.problem(404, "user.not_found");
      member_ids.push_back(id);
    }
  }
  if (company) {
    if (!company_admin(ctx)) return ctx.problem(403, "auth.forbidden");
    // There can be one company space at a time, so a second request ends in a conflict.
    for (const auto& [id, s] : ctx.w.spaces.spaces)
      if (s.is_company) return ctx.problem(409, "space.company_exists");
  }
  SpaceRecord s;
  s.id = new_uuid();
  s.name = name;
  if (auto icon = get_string(*body, "icon")) s.icon = *icon;
  // A company space is open whatever visibility was asked for, though the requested value must
  // still be a valid one.
  s.visibility = company ? "open" : visibility;
  s.is_company = company;
  s.created_at = ctx.w.now_text();
  s.members.push_back({ctx.me->id, "owner", s.created_at});
  // s has been moved from after this line, so the rest works on the stored record.
  auto& stored = ctx.w.spaces.spaces.emplace(s.id, std::move(s)).first->second;
  ChannelInfo general;
  general.is_default = true;
  if (company) general.posting_policy = "admins";
  // The default channel has to exist before anyone is added. add_to_space joins people to the
  // default channels it finds, so in the reverse order they would be in the space but not in
  // General.
  make_channel(ctx.w, stored, ctx.me->id, "General", general);
  if (company) {
    // The company space takes in all accounts that are not deleted. The creator is skipped, being
    // already its owner.
    for (const auto& [id, a] : ctx.w.accounts)
      if (!a.deleted && id != ctx.me->id) add_to_space(ctx.w, stored, id, "member");
  } else {
    // Duplicates and the creator's own id do no harm here, because add_to_space leaves existing
    // members as they are.
    for (const auto& id : member_ids) add_to_space(ctx.w, stored, id, "member");
  }
  announce(ctx, stored);
  return Response::json(201, space_json(ctx.w, stored, ctx.me->id));
}

Response update_space(Ctx& ctx) {
  SpaceRecord* s = visible_space(ctx);
  if (!s) return ctx.problem(404, "space.not_found");
  if (!manages(ctx, *s)) return ctx.problem(403, "auth.forbidden");
  if (s->archived_at) return ctx.problem(409, "space.archived");
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  if (body->contains("name")) {
    const std::string name = trimmed(get_string(*body, "name").value_or(""));
    if (name.empty() || utf8_length(name) > kMaxSpaceName) return ctx.problem(400, "request.invalid");
    s->name = name;
  }
  if (body->contains("icon")) {
    auto icon = get_string(*body, "icon");
    if (!icon) return ctx.problem(400, "request.invalid");
    // An empty string clears the icon, while leaving the key out keeps the present one.
    s->icon = icon->empty() ? std::nullopt : std::optional(*icon);
  }
  announce(ctx, *s);
  return Response::json(200, space_json(ctx.w, *s, ctx.me->id));
}

Response join_space(Ctx& ctx) {
  SpaceRecord* s = visible_space(ctx);
  // visible_space lets company administrators see private spaces, but seeing is not joining:
  // unless already a member, they get the same 404 as anyone else.
  if (!s || (s->visibility != "open" && !s->member(ctx.me->id))) return ctx.problem(404, "space.not_found");
  if (s->archived_at) return ctx.problem(409, "space.archived");
  add_to_space(ctx.w, *s, ctx.me->id, "member");
  announce(ctx, *s);
  return Response::json(200, space_json(ctx.w, *s, ctx.me->id));
}

// Serves both leaving and removing someone else. The rights check applies when the target is
// another person, while the company-space and last-owner rules hold for both.
Response remove_member(Ctx& ctx) {
  SpaceRecord* s = visible_space(ctx);
  if (!s) return ctx.problem(404, "space.not_found");
  const std::string target = lower_ascii(ctx.params.at(1));
  SpaceMemberRecord* m = s->member(target);
  if (!m) return ctx.problem(404, "space.not_member");
  if (s->is_company) return ctx.problem(409, "space.company_membership");
  if (target != ctx.me->id) {
    const auto* mine = s->member(ctx.me->id);
    const bool owner = mine && mine->role == "owner";
    const bool admin = mine && mine->role == "admin";
    // A space admin may remove members and fellow admins but not an owner. Owners and company
    // administrators may remove anyone, subject to the next check.
    if (!company_admin(ctx) && !owner && !(admin && m->role != "owner")) return ctx.problem(403, "auth.forbidden");
  }
  // Counted before the removal, so a space keeps at least one owner. A sole owner cannot leave
  // until someone else has been given that role.
  if (m->role == "owner" && owners(*s) == 1) return ctx.problem(409, "space.last_owner");
  // m points into the member list and must not be used after this call. target is a separate
  // string and stays valid.
  remove_from_space(ctx.w, *s, target);
  // The target is no longer in the list that announce walks, so this frame is sent directly, with
  // the flag set to true where announce passes false.
  ctx.to_user(target, space_updated_frame(s->id, true));
  announce(ctx, *s);
  return Response::no_content();
}

Response set_role(Ctx& ctx) {
  SpaceRecord* s = visible_space(ctx);
  if (!s) return ctx.problem(404, "space.not_found");
  const auto* mine = s->member(ctx.me->id);
  // Stricter than manages: a space admin cannot change roles.
  if (!company_admin(ctx) && !(mine && mine->role == "owner")) return ctx.problem(403, "auth.forbidden");
  if (s->archived_at) return ctx.problem(409, "space.archived");
  auto body = body_object(ctx.req);
  // An unreadable body and a missing role both leave this empty, and the next line refuses them
  // together.
  const auto role = body ? get_string(*body, "role") : std::nullopt;
  if (!role || (*role != "owner" && *role != "admin" && *role != "member")) return ctx.problem(400, "request.invalid");
  SpaceMemberRecord* m = s->member(lower_ascii(ctx.params.at(1)));
  if (!m) return ctx.problem(404, "space.not_member");
  // Only a real demotion is blocked. Giving the sole owner the owner role again passes, and with
  // two owners either one may step down.
  if (m->role == "owner" && *role != "owner" && owners(*s) == 1) return ctx.problem(409, "space.last_owner");
  m->role = *role;
  announce(ctx, *s);
  return Response::no_content();
}

Response add_members(Ctx& ctx) {
  SpaceRecord* s = visible_space(ctx);
  if (!s) return ctx.problem(404, "space.not_found");
  if (s->archived_at) return ctx.problem(409, "space.archived");
  // In an open space any member may bring in others. In a private one it takes someone who manages
  // the space.
  const bool may = manages(ctx, *s) || (s->visibility == "open" && s->member(ctx.me->id));
  if (!may) return ctx.problem(403, "auth.forbidden");
  auto body = body_object(ctx.req);
  const auto* ids = body ? body->if_contains("user_ids") : nullptr;
  if (!ids || !ids->is_array()) return ctx.problem(400, "request.invalid");
  // Ids are gathered and checked before anyone is added, so one unknown user refuses the whole
  // list.
  std::vector<std::string> users;
  for (const auto& v : ids->as_array()) {
    if (!v.is_string()) return ctx.problem(400, "request.invalid");
    const std::string id = lower_ascii(std::string(v.as_string()));
    const Account* a = ctx.w.account(id);
    if (!a || a->deleted) return ctx.problem(404, "user.not_found");
    users.push_back(id);
  }
  for (const auto& id : users) add_to_space(ctx.w, *s, id, "member");
  announce(ctx, *s);
  return Response::json(200, space_json(ctx.w, *s, ctx.me->id));
}

Response list_members(Ctx& ctx) {
  SpaceRecord* s = visible_space(ctx);
  // Being able to see an open space is not enough to list its people. Outsiders get the same 404
  // as for a space that does not exist.
  if (!s || (!s->member(ctx.me->id) && !company_admin(ctx))) return ctx.problem(404, "space.not_found");
  const std::string* q = ctx.req.query_value("q");
  json::array all;
  for (const auto& m : s->members) {
    const Account* a = ctx.w.account(m.user_id);
    // A match on either name is enough, and members without an account record are left out.
    if (!a || (!matches(a->username, q) && !matches(a->display_name, q))) continue;
    json::object e;
    e["user"] = user_json(ctx.w, *a);
    e["role"] = m.role;
    e["joined_at"] = m.joined_at;
    all.emplace_back(std::move(e));
  }
  return paged(ctx, std::move(all));
}

// The short form of a channel used in the directory. The full conversation JSON is built just to
// reuse its "channel" part, so both forms describe the channel alike.
json::object card_json(const World& w, const Conversation& c, const std::string& viewer) {
  const json::object full = conversation_json(w, c, viewer);
  json::object o;
  o["id"] = c.id;
  o["title"] = c.title.value_or("");
  o["member_count"] = static_cast<std::int64_t>(c.members.size());
  // Strictly more than the threshold: with a threshold of 200, a channel of exactly 200 members is
  // not large.
  o["large"] = c.members.size() > w.large_chat_members;
  o["joined"] = c.member(viewer) != nullptr;
  o["last_message_at"] = c.messages.empty() ? json::value(nullptr) : json::value(c.messages.back().created_at);
  o["channel"] = full.at("channel");
  o["photo"] = nullptr;
  return o;
}

Response list_channels(Ctx& ctx) {
  SpaceRecord* s = visible_space(ctx);
  if (!s || (!s->member(ctx.me->id) && !company_admin(ctx))) return ctx.problem(404, "space.not_found");
  const std::string* q = ctx.req.query_value("q");
  json::array all;
  for (const Conversation* c : channels_of(ctx.w, s->id)) {
    // Private channels stay out of the list for anyone not in them, company administrators
    // included.
    if (c->channel->visibility == "private" && !c->member(ctx.me->id)) continue;
    if (!matches(c->title.value_or(""), q)) continue;
    all.emplace_back(card_json(ctx.w, *c, ctx.me->id));
  }
  return paged(ctx, std::move(all));
}

Response create_channel(Ctx& ctx) {
  SpaceRecord* s = visible_space(ctx);
  // Creating a channel takes membership of the space, even for a company administrator who can
  // otherwise see it.
  if (!s || !s->member(ctx.me->id)) return ctx.problem(404, "space.not_found");
  if (s->archived_at) return ctx.problem(409, "space.archived");
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  const std::string title = trimmed(get_string(*body, "title").value_or(""));
  if (title.empty() || utf8_length(title) > kMaxChannelTitle) return ctx.problem(400, "conversation.title_invalid");
  ChannelInfo info;
  info.visibility = get_string(*body, "visibility").value_or("public");
  info.posting_policy = get_string(*body, "posting_policy").value_or("everyone");
  info.allow_thread_replies = get_bool(*body, "allow_thread_replies").value_or(false);
  info.topic = get_string(*body, "topic");
  // Omitted fields have already become "public" and "everyone", so this refuses only values that
  // were sent and are not known.
  if ((info.visibility != "public" && info.visibility != "private") ||
      (info.posting_policy != "everyone" && info.posting_policy != "admins"))
    return ctx.problem(400, "request.invalid");
  // Private and announcement channels are for the people who run the space.
  if ((info.visibility == "private" || info.posting_policy == "admins") && !manages(ctx, *s))
    return ctx.problem(403, "auth.forbidden");
  // Titles are unique within a space regardless of case, so "News" blocks "news". Private channels
  // count too, even those the caller cannot see.
  for (const Conversation* c : channels_of(ctx.w, s->id))
    if (lower_ascii(c->title.value_or("")) == lower_ascii(title)) return ctx.problem(409, "channel.name_taken");
  std::vector<std::string> members;
  if (const auto* ids = body->if_contains("member_ids")) {
    if (!ids->is_array()) return ctx.problem(400, "request.invalid");
    for (const auto& v : ids->as_array()) {
      if (!v.is_string()) return ctx.problem(400, "request.invalid");
      const std::string id = lower_ascii(std::string(v.as_string()));
      // A channel draws its members from the space, so people must join the space before they can
      // be put in a channel.
      if (!s->member(id)) return ctx.problem(400, "space.not_member");
      members.push_back(id);
    }
  }
  Conversation& c = make_channel(ctx.w, *s, ctx.me->id, title, info);
  // The creator is already in as owner, and listing that id again neither duplicates the record
  // nor changes its role.
  for (const auto& id : members) join_conversation(c, id);
  return Response::json(201, conversation_json(ctx.w, c, ctx.me->id));
}

Response join_channel(Ctx& ctx) {
  auto it = ctx.w.conversations.find(lower_ascii(ctx.params.at(0)));
  if (it == ctx.w.conversations.end() || it->second.kind != "channel" || !it->second.channel)
    return ctx.problem(404, "conversation.not_found");
  Conversation& c = it->second;
  auto sit = ctx.w.spaces.spaces.find(c.channel->space_id);
  const bool in_space = sit != ctx.w.spaces.spaces.end() && sit->second.member(ctx.me->id);
  // A stranger to the space and a non-member of a private channel both get the answer for an
  // unknown id, so the reply does not reveal that the channel exists.
  if (!in_space || (c.channel->visibility == "private" && !c.member(ctx.me->id)))
    return ctx.problem(404, "conversation.not_found");
  // sit can be dereferenced here because in_space is true only when the space was found.
  if (sit->second.archived_at) return ctx.problem(409, "conversation.archived");
  join_conversation(c, ctx.me->id);
  return Response::json(200, conversation_json(ctx.w, c, ctx.me->id));
}

}  // namespace

void add_space_routes(std::vector<Route>& r) {
  r.push_back({"GET", "v1/spaces", true, list_spaces});
  r.push_back({"POST", "v1/spaces", true, create_space});
  r.push_back({"GET", "v1/spaces/browse", true, browse_spaces});
  r.push_back({"GET", "v1/spaces/{}", true, get_space});
  r.push_back({"PATCH", "v1/spaces/{}", true, update_space});
  r.push_back({"POST", "v1/spaces/{}/join", true, join_space});
  r.push_back({"GET", "v1/spaces/{}/members", true, list_members});
  r.push_back({"POST", "v1/spaces/{}/members", true, add_members});
  r.push_back({"DELETE", "v1/spaces/{}/members/{}", true, remove_member});
  r.push_back({"PUT", "v1/spaces/{}/members/{}/role", true, set_role});
  r.push_back({"GET", "v1/spaces/{}/channels", true, list_channels});
  r.push_back({"POST", "v1/spaces/{}/channels", true, create_channel});
  r.push_back({"POST", "v1/conversations/{}/join", true, join_channel});
}

}  // namespace vy::testing::fake
