// Membership, moderation and organisation routes: members added, removed and
// restricted, the admin role and ownership, renaming and moderation settings; the
// user's folders (versioned: If-Match, 412 with the current list), pins, per-chat
// settings, the unread mark and the archive.
//
// Rights as a real service has them: the owner may do everything; admins moderate
// and change what the permissions leave to admins; members only what the
// permissions leave to everyone; a restricted member changes nothing.

#include <algorithm>
#include <charconv>
#include <set>

#include <boost/json/serialize.hpp>

#include "fake_service/realtime_frames.h"
#include "fake_service/records.h"
#include "fake_service/service.h"

namespace vy::testing::fake {
namespace {

namespace json = boost::json;

// Applies membership, folder and chat-setting requests directly to the shared World in ctx.w. A
// handler finds its target, checks the body and the caller's rights, and returns a problem before
// it changes members, settings or folders, so a refused request leaves them as they were. Group
// changes then mostly end in changed(), which tells all members; per-chat settings end in
// settings_answer(), which tells the caller alone. Folder writes end in folders_written(), which
// raises the version that check_version() compares on the next write. Handlers depend on
// my_conversation() having proved that the caller is a member, because they dereference that
// member without a further check.
constexpr std::size_t kMaxTitle = 80;
constexpr std::size_t kMaxFolders = 10;
constexpr std::size_t kMaxFolderName = 24;
constexpr std::size_t kMaxFolderChats = 200;
constexpr std::size_t kMaxFolderSpaces = 50;
// Applies per list: the chats pinned at the top level and those pinned inside one folder are
// counted separately, since a set_pins request writes one or the other.
constexpr std::size_t kMaxPins = 10;
// In seconds, so the longest slow mode is 24 hours (24 * 3600 = 86400); the value itself is still
// allowed.
constexpr std::uint32_t kMaxSlowMode = 86400;
// The icons the folder editor offers.
const std::set<std::string> kIcons = {"folder", "briefcase", "users", "star", "heart", "bell",
                                      "book", "megaphone", "code", "building", "flag", "inbox"};
const std::set<std::string> kTypes = {"dm", "group", "saved"};
const std::set<std::string> kSounds = {"default", "none", "ping", "glass", "pop", "tink"};

Response bad_body(const Ctx& ctx) { return ctx.problem(400, "request.invalid"); }

// A chat that does not exist and one the caller does not belong to both give null, so the callers
// answer the same 404 and do not reveal that the chat exists. A non-null result guarantees that
// member(ctx.me->id) is found. The path id is lowered first because the map is searched by exact
// text.
Conversation* my_conversation(Ctx& ctx) {
  auto it = ctx.w.conversations.find(lower_ascii(ctx.params.at(0)));
  if (it == ctx.w.conversations.end() || !it->second.member(ctx.me->id)) return nullptr;
  return &it->second;
}

// The owner counts as a moderator whatever the admin flag says, so code that must tell an owner
// from an admin has to look at role as well.
bool moderator(const Member& m) { return m.role == "owner" || m.admin; }
// Compares timestamps as text, which gives time order only while both sides use the same
// fixed-width UTC form: "2030-01-01T00:00:10Z" sorts after "2030-01-01T00:00:05Z". A restriction
// that has run out stays stored but stops counting, since nothing here clears it on expiry.
bool restricted(const World& w, const Member& m) {
  return m.restricted_until && *m.restricted_until > w.now_text();
}

// Needs a caller who is a member, because the result of member() is dereferenced unchecked; run it
// after my_conversation().
std::optional<Response> check_moderator(const Ctx& ctx, const Conversation& c) {
  if (!moderator(*c.member(ctx.me->id))) return ctx.problem(403, "auth.forbidden");
  return std::nullopt;
}

// Channels pass as groups here. Direct and saved chats are refused, as they have no title, roles
// or moderation to manage through these routes.
std::optional<Response> check_group(const Ctx& ctx, const Conversation& c) {
  if (c.kind != "group" && c.kind != "channel") return ctx.problem(400, "conversation.not_group");
  return std::nullopt;
}

// The note the service writes into a chat about a change there: a system message whose
// body names the event, who did it and whom it concerns. An encrypted chat gets the
// notes of who joined and left too: the service keeps its members, so they tell it
// nothing of what the members write; its other changes stay the members' own.
void note_change(Ctx& ctx, Conversation& c, json::object event) {
  // These names must match the "event" values that add_members and remove_member pass in; a
  // membership event missing from this list would be dropped in encrypted chats.
  static constexpr std::string_view kMembership[] = {"members_added", "member_removed", "member_left"};
  const auto* kind = event.if_contains("event");
  const bool membership = kind && kind->is_string() &&
                          std::ranges::find(kMembership, std::string_view(kind->as_string())) != std::end(kMembership);
  // For example, "title_changed" in an encrypted chat ends here, while "member_left" goes on. The
  // change itself has already been or will still be made by the caller; just the note is left out.
  if (c.encrypted && !membership) return;
  // Added here so that callers name just the event and whom it concerns. The caller of the route
  // is also the sender of the message.
  event["by"] = ctx.me->id;
  Message m;
  m.sender_id = ctx.me->id;
  m.client_msg_id = new_uuid();
  m.kind = "system";
  // quiet: a note about the chat rings no one
  m.silent = true;
  m.body = json::serialize(event);
  deliver_message(ctx.service, ctx.w, c, std::move(m));
}

// Every member's chat list follows the change.
Response changed(Ctx& ctx, Conversation& c) {
  // The frame carries just the conversation id, so one change object serves all members. The HTTP
  // answer is built for the caller, whose id is passed to conversation_json. Call this after the
  // change is stored, or the answer shows the old state.
  ConversationChange change;
  change.conversation_id = c.id;
  for (const auto& m : c.members) ctx.to_user(m.user_id, conversation_updated_frame(change));
  return Response::json(200, conversation_json(ctx.w, c, ctx.me->id));
}

Response rename(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto title = get_string(*body, "title");
  if (!title) return bad_body(ctx);
  // The kind is checked before the permission, so a direct chat answers "not_group" even to a
  // caller who would also fail the permission check.
  if (auto r = check_group(ctx, *c)) return *r;
  if (auto r = check_chat_permission(ctx, *c, c->permissions.edit_info)) return *r;
  // The limit counts characters, not bytes: a title of 80 two-byte letters takes 160 bytes and is
  // accepted, 81 letters are not.
  if (title->empty() || utf8_length(*title) > kMaxTitle) return ctx.problem(400, "conversation.title_invalid");
  // Must be worked out before the assignment below, which would make the two titles equal. Sending
  // the current title again still answers 200 and notifies the members, but leaves no note in the
  // chat.
  const bool renamed = c->title != *title;
  c->title = *title;
  if (renamed) note_change(ctx, *c, {{"event", "title_changed"}, {"title", *title}});
  return changed(ctx, *c);
}

Response add_members(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  auto it = body->find("user_ids");
  if (it == body->end() || !it->value().is_array()) return bad_body(ctx);
  if (auto r = check_group(ctx, *c)) return *r;
  if (auto r = check_chat_permission(ctx, *c, c->permissions.add_members)) return *r;
  // The whole list is checked before anyone is added. If the third of three ids names a deleted
  // account, the answer is 404 and the first two are not added either.
  std::vector<std::string> ids;
  for (const auto& v : it->value().as_array()) {
    if (!v.is_string() || !looks_like_uuid(v.as_string())) return bad_body(ctx);
    const std::string id = lower_ascii(v.as_string());
    const Account* a = ctx.w.account(id);
    if (!a || a->deleted) return ctx.problem(404, "user.not_found");
    // Looks in the contacts of the person being added, not in the caller's: someone who lets just
    // contacts find them can be added by people in their own list. An account without privacy
    // settings is open to being added.
    if (a->privacy && a->privacy->find == "contacts" && !ctx.w.contacts_of(id).count(ctx.me->id)) {
      return ctx.problem(403, "member.not_allowed");
    }
    ids.push_back(id);
  }
  json::array added;
  for (const auto& id : ids) {
    // Skips people who are already members. It also absorbs a repeated id in one request: for [A,
    // A] the first round adds A and the second finds A here, so A appears once in the members and
    // once in the note.
    if (c->member(id)) continue;
    Member m;
    m.user_id = id;
    // A new member starts with the history so far counted as read, so joining a chat at sequence
    // 500 does not bring 500 unread messages.
    m.last_read_seq = c->last_seq;
    c->members.push_back(std::move(m));
    added.push_back(json::value(id));
  }
  // When all the ids were members already the request still succeeds, but no note is written.
  if (!added.empty()) note_change(ctx, *c, {{"event", "members_added"}, {"user_ids", std::move(added)}});
  return changed(ctx, *c);
}

// Serves both leaving and being removed, told apart by whether the target is the caller. Leaving
// needs no rights and works in any kind of chat; removing someone else needs a group or channel
// and a moderator.
Response remove_member(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  const std::string target = lower_ascii(ctx.params.at(1));
  Member* them = c->member(target);
  if (!them) return ctx.problem(404, "member.not_found");
  const Member& me = *c->member(ctx.me->id);
  if (target == ctx.me->id) {
    // An owner may not leave others behind without an owner, so transfer_owner has to come first.
    // An owner who is the last member may go, and the empty chat is then deleted below.
    if (me.role == "owner" && c->members.size() > 1) return ctx.problem(409, "conversation.owner_must_transfer");
  } else {
    if (auto r = check_group(ctx, *c)) return *r;
    // The owner can remove anyone else, an admin can remove plain members, and a plain member no
    // one. An admin who targets another admin fails on the last condition, as role is not "owner".
    if (!moderator(me) || them->role == "owner" || (them->admin && me.role != "owner")) {
      return ctx.problem(403, "auth.forbidden");
    }
  }
  // Written while the target is still in the member list, so that the note is delivered to the
  // chat as it was before the departure.
  if (target == ctx.me->id) note_change(ctx, *c, {{"event", "member_left"}, {"user_id", target}});
  else note_change(ctx, *c, {{"event", "member_removed"}, {"user_id", target}});
  // The frames also go out before the erase: afterwards the removed person would no longer be in
  // this loop and would never learn of it. Just their own frame has removed set; the others are
  // told that the chat changed.
  for (const auto& m : c->members) {
    ConversationChange change;
    change.conversation_id = c->id;
    change.removed = m.user_id == target;
    ctx.to_user(m.user_id, conversation_updated_frame(change));
  }
  // From here on "them" and "me" must not be used, as erasing shifts or destroys the elements they
  // refer to. The comparison uses target, which is a separate string.
  c->members.erase(std::remove_if(c->members.begin(), c->members.end(),
                                  [&](const Member& m) { return m.user_id == target; }),
                   c->members.end());
  // A chat without members could not be reached by anyone, since my_conversation() needs a member.
  // After this erase c is dangling.
  if (c->members.empty()) ctx.w.conversations.erase(c->id);
  return Response::no_content();
}

// Keeps exactly one owner across the handover: the new owner is set and the old one steps down in
// the same step, staying on as an admin. Further ownership changes are then up to the new owner.
Response transfer_owner(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto user = get_string(*body, "user_id");
  if (!user || !looks_like_uuid(*user)) return bad_body(ctx);
  if (auto r = check_group(ctx, *c)) return *r;
  Member& me = *c->member(ctx.me->id);
  if (me.role != "owner") return ctx.problem(403, "auth.forbidden");
  Member* them = c->member(lower_ascii(*user));
  if (!them) return ctx.problem(404, "member.not_found");
  // Handing the chat to oneself changes nothing and still answers 200. Without this test both
  // pointers would name the same member, and the lines below would leave the chat with no owner.
  if (them != &me) {
    them->role = "owner";
    // Moderators are not to be restricted: restrict() refuses them, so a limit set earlier on a
    // plain member is lifted on promotion. set_admin does the same.
    them->restricted_until.reset();
    me.role = "member";
    me.admin = true;
    note_change(ctx, *c, {{"event", "owner_changed"}, {"user_id", them->user_id}});
  }
  return changed(ctx, *c);
}

Response moderation(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  if (auto r = check_group(ctx, *c)) return *r;
  if (auto r = check_moderator(ctx, *c)) return *r;
  // Edits go to copies and are stored together at the end. If the permissions are valid but
  // slow_mode_seconds is 90000, the request is refused and the old permissions stand.
  Permissions p = c->permissions;
  std::uint32_t slow = c->slow_mode_seconds;
  if (auto it = body->find("permissions"); it != body->end()) {
    if (!it->value().is_object()) return bad_body(ctx);
    // Both parts of the body are optional, and so is each permission: keys left out keep their
    // present value. An unknown key is ignored, though its value must still be one of the two
    // policies.
    for (const auto& [key, value] : it->value().as_object()) {
      if (!value.is_string()) return bad_body(ctx);
      const std::string policy(value.as_string());
      if (policy != "everyone" && policy != "admins") return ctx.problem(400, "moderation.invalid");
      if (key == "send") p.send = policy;
      else if (key == "add_members") p.add_members = policy;
      else if (key == "edit_info") p.edit_info = policy;
      else if (key == "pin") p.pin = policy;
    }
  }
  if (body->contains("slow_mode_seconds")) {
    const auto n = get_int(*body, "slow_mode_seconds");
    // Zero is accepted and is the lowest value. Checking the signed 64-bit number first is what
    // makes the narrowing cast below lossless.
    if (!n || *n < 0 || *n > kMaxSlowMode) return ctx.problem(400, "moderation.invalid");
    slow = static_cast<std::uint32_t>(*n);
  }
  c->permissions = p;
  c->slow_mode_seconds = slow;
  return changed(ctx, *c);
}

// The member a moderator acts on: not the owner, and not an admin unless the caller
// is the owner.
std::optional<Response> member_target(Ctx& ctx, Conversation*& c, Member*& them) {
  // Fills c and them for the caller, and both are usable only when nothing is returned. The
  // caller's rights are not looked at here; restrict() and set_admin() check them afterwards, each
  // by its own rule.
  c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  if (auto r = check_group(ctx, *c)) return r;
  them = c->member(lower_ascii(ctx.params.at(1)));
  if (!them) return ctx.problem(404, "member.not_found");
  return std::nullopt;
}

// One handler for both verbs: PUT sets a restriction and DELETE lifts it. The body is read only
// when setting, so DELETE may come without one.
Response restrict(Ctx& ctx, bool on) {
  Conversation* c = nullptr;
  Member* them = nullptr;
  if (auto r = member_target(ctx, c, them)) return *r;
  std::optional<std::int64_t> seconds;
  if (on) {
    auto body = body_object(ctx.req);
    if (!body) return bad_body(ctx);
    // A missing "seconds" means no end, while one that is present but not a valid number is an
    // error and is not taken as endless.
    if (body->contains("seconds")) {
      seconds = get_int(*body, "seconds");
      if (!seconds || *seconds < 0) return bad_body(ctx);
    }
  }
  if (auto r = check_moderator(ctx, *c)) return *r;
  // Covers the owner and admins, whoever asks. To restrict an admin, the owner must first take the
  // role away through set_admin.
  if (moderator(*them)) return ctx.problem(400, "conversation.cannot_restrict_admin");
  if (!on) {
    them->restricted_until.reset();
  } else if (!seconds) {
    // A far date stands for "no end", so restricted() needs no special case: as text it sorts
    // after present-day times.
    them->restricted_until = "9999-12-31T23:59:59Z";
  } else {
    // With 3600 the restriction ends one hour from the service's clock. Zero gives the present
    // moment, which is not later than now, so it limits nothing.
    them->restricted_until = rfc3339(ctx.w.now() + std::chrono::seconds(*seconds));
  }
  return changed(ctx, *c);
}

Response set_admin(Ctx& ctx) {
  Conversation* c = nullptr;
  Member* them = nullptr;
  if (auto r = member_target(ctx, c, them)) return *r;
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto admin = get_bool(*body, "admin");
  if (!admin) return bad_body(ctx);
  // Stricter than check_moderator(): an admin may neither appoint nor dismiss admins, themselves
  // included.
  if (c->member(ctx.me->id)->role != "owner") return ctx.problem(403, "auth.forbidden");
  if (them->role == "owner") return ctx.problem(400, "conversation.owner_is_admin");
  // Kept to tell a real change from a repeat. Setting a flag that is already set still answers
  // with the chat but adds no second note.
  const bool was = them->admin;
  them->admin = *admin;
  if (*admin) them->restricted_until.reset();
  if (was != *admin) note_change(ctx, *c, {{"event", *admin ? "admin_added" : "admin_removed"}, {"user_id", them->user_id}});
  return changed(ctx, *c);
}

// Folders.

bool read_ids(const json::value& v, std::vector<std::string>& out) {
  if (!v.is_array()) return false;
  for (const auto& e : v.as_array()) {
    if (!e.is_string() || !looks_like_uuid(e.as_string())) return false;
    out.push_back(lower_ascii(e.as_string()));
  }
  return true;
}

bool read_strings(const json::value& v, std::vector<std::string>& out) {
  if (!v.is_array()) return false;
  for (const auto& e : v.as_array()) {
    if (!e.is_string()) return false;
    out.emplace_back(e.as_string());
  }
  return true;
}

// The editable part of a folder, with the service's limits.
std::optional<Response> read_folder_input(const Ctx& ctx, const json::object& o, Folder& f) {
  const auto name = get_string(o, "name");
  const auto icon = get_string(o, "icon");
  const auto muted = get_bool(o, "exclude_muted");
  const auto read = get_bool(o, "exclude_read");
  const auto archived = get_bool(o, "exclude_archived");
  // A missing list is as wrong as a badly typed one: the client sends the whole folder, with empty
  // arrays where it has nothing. The ids flag chooses between UUIDs, which are lowered, and plain
  // strings, which are kept as sent.
  const auto list = [&](std::string_view key, std::vector<std::string>& out, bool ids) {
    auto it = o.find(key);
    return it != o.end() && (ids ? read_ids(it->value(), out) : read_strings(it->value(), out));
  };
  // The readers append, and update_folder passes a copy of the stored folder. Without clearing, an
  // edit would add to the old lists: [A] edited to [B] would become [A, B].
  f.include_types.clear();
  f.include_spaces.clear();
  f.include_chat_ids.clear();
  f.exclude_chat_ids.clear();
  if (!name || !icon || !muted || !read || !archived || !list("include_types", f.include_types, false) ||
      !list("include_spaces", f.include_spaces, true) || !list("include_chat_ids", f.include_chat_ids, true) ||
      !list("exclude_chat_ids", f.exclude_chat_ids, true)) {
    return bad_body(ctx);
  }
  // Length is counted in characters. A name made up of spaces, tabs or line breaks is refused too,
  // though one with blanks around real text is stored unchanged.
  const auto length = utf8_length(*name);
  if (length == 0 || length > kMaxFolderName || name->find_first_not_of(" \t\r\n") == std::string::npos) {
    return ctx.problem(400, "folders.name_invalid");
  }
  if (!kIcons.count(*icon)) return ctx.problem(400, "folders.icon_invalid");
  for (const auto& t : f.include_types)
    if (!kTypes.count(t)) return ctx.problem(400, "folders.type_invalid");
  // Each list has its own limit, so 200 included and 200 excluded chats together are allowed.
  if (f.include_chat_ids.size() > kMaxFolderChats || f.exclude_chat_ids.size() > kMaxFolderChats) {
    return ctx.problem(400, "folders.too_many_chats");
  }
  if (f.include_spaces.size() > kMaxFolderSpaces) return ctx.problem(400, "folders.too_many_spaces");
  f.name = *name;
  f.icon = *icon;
  f.exclude_muted = *muted;
  f.exclude_read = *read;
  f.exclude_archived = *archived;
  return std::nullopt;
}

// Writes name the version they were made against: an outdated one gets 412 and the
// current list, a missing or unreadable one 428.
std::optional<Response> check_version(const Ctx& ctx, const FolderSet& set) {
  // Call this before changing the set and before raising its version. A missing header is told
  // apart from an old version, as in the second case the client can retry from the list it gets
  // back.
  if (!ctx.req.if_match) return ctx.problem(428, "folders.version_required");
  const std::string& text = *ctx.req.if_match;
  std::int64_t version = 0;
  // The whole header must be a bare decimal number. "7" is read as 7; "7x" stops early and fails
  // the end check, and a quoted "7" or a number too large for 64 bits fails in from_chars.
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), version);
  if (ec != std::errc() || p != text.data() + text.size()) return ctx.problem(428, "folders.version_required");
  // Any difference counts, not just an older number: with the set at 7, both 6 and 8 get the 412.
  if (version != set.version) return Response::json(412, folder_list_json(set));
  return std::nullopt;
}

// The single exit for folder writes. It raises the version, so that edits based on the previous
// list are refused, and renumbers the positions from 0 in vector order, which closes the gap after
// a deletion. The frame gives the user's clients just the new version, not the folders.
Response folders_written(Ctx& ctx, FolderSet& set) {
  ++set.version;
  for (std::size_t i = 0; i < set.folders.size(); ++i) set.folders[i].position = static_cast<std::int32_t>(i);
  ctx.to_user(ctx.me->id, folders_updated_frame(set.version));
  json::object o;
  o["version"] = set.version;
  return Response::json(200, o);
}

// Indexing creates an empty set for a user who has none yet, so a first visit gets a valid list
// and a version to write against.
Response get_folders(Ctx& ctx) { return Response::json(200, folder_list_json(ctx.w.folders[ctx.me->id])); }

Response create_folder(Ctx& ctx) {
  FolderSet& set = ctx.w.folders[ctx.me->id];
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  if (auto r = check_version(ctx, set)) return *r;
  Folder f;
  if (auto r = read_folder_input(ctx, *body, f)) return *r;
  // Checked before the push, so the tenth folder is accepted and the eleventh refused.
  if (set.folders.size() >= kMaxFolders) return ctx.problem(400, "folders.too_many");
  f.id = new_uuid();
  set.folders.push_back(std::move(f));
  return folders_written(ctx, set);
}

// The pointer leads into the vector and is good until folders are added, removed or reordered. Ids
// are compared exactly, so callers lower them first.
Folder* find_folder(FolderSet& set, const std::string& id) {
  for (auto& f : set.folders)
    if (f.id == id) return &f;
  return nullptr;
}

Response update_folder(Ctx& ctx) {
  FolderSet& set = ctx.w.folders[ctx.me->id];
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  if (auto r = check_version(ctx, set)) return *r;
  Folder* f = find_folder(set, lower_ascii(ctx.params.at(0)));
  if (!f) return ctx.problem(404, "folders.not_found");
  // Validation works on a copy because read_folder_input() empties the lists before it knows
  // whether the input is good. The copy also carries over the id and the pinned chats.
  Folder edited = *f;
  if (auto r = read_folder_input(ctx, *body, edited)) return *r;
  *f = std::move(edited);
  return folders_written(ctx, set);
}

Response delete_folder(Ctx& ctx) {
  FolderSet& set = ctx.w.folders[ctx.me->id];
  if (auto r = check_version(ctx, set)) return *r;
  const std::string id = lower_ascii(ctx.params.at(0));
  if (!find_folder(set, id)) return ctx.problem(404, "folders.not_found");
  std::erase_if(set.folders, [&](const Folder& f) { return f.id == id; });
  return folders_written(ctx, set);
}

Response reorder_folders(Ctx& ctx) {
  FolderSet& set = ctx.w.folders[ctx.me->id];
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  if (auto r = check_version(ctx, set)) return *r;
  std::vector<std::string> ids;
  auto it = body->find("ids");
  if (it == body->end() || !read_ids(it->value(), ids)) return bad_body(ctx);
  std::vector<std::string> have;
  for (const auto& f : set.folders) have.push_back(f.id);
  // The ids must be the present folders in a new order, and comparing sorted copies proves it. For
  // folders A, B, C, the order [C, A, B] passes, while [A, B] and [A, A, B] do not. This is also
  // what lets the loop below dereference find_folder() without a check.
  auto sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  std::sort(have.begin(), have.end());
  if (sorted != have) return ctx.problem(400, "folders.order_mismatch");
  std::vector<Folder> ordered;
  // Folders are copied, not moved, so the old vector stays intact while it is still being
  // searched.
  for (const auto& id : ids) ordered.push_back(*find_folder(set, id));
  set.folders = std::move(ordered);
  return folders_written(ctx, set);
}

// Pins and per-chat settings.

Response settings_answer(Ctx& ctx, const Conversation& c, const Member& me) {
  ctx.to_user(ctx.me->id, conversation_settings_frame(c.id, me.settings));
  return Response::json(200, settings_json(me.settings));
}

// The two fields are set and cleared together; a position without a time would be a half-pinned
// chat.
void unpin(ChatSettings& s) {
  s.pinned_at.reset();
  s.pinned_position.reset();
}

// Replaces a whole pin list in one go: the caller's top-level pins when folder_id is null, or one
// folder's pins otherwise. The array order is the display order, and an empty array unpins
// everything in that scope. The folder_id key must be present even when null.
Response set_pins(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  std::vector<std::string> ids;
  auto it = body->find("chat_ids");
  auto folder_it = body->find("folder_id");
  if (it == body->end() || !read_ids(it->value(), ids) || folder_it == body->end()) return bad_body(ctx);
  if (ids.size() > kMaxPins) return ctx.problem(400, "settings.too_many_pinned");
  // A set drops repeats, so a smaller size means that an id came twice. A repeated chat could not
  // hold two positions.
  if (std::set<std::string>(ids.begin(), ids.end()).size() != ids.size()) return ctx.problem(400, "pins.duplicate");
  for (const auto& id : ids) {
    auto c = ctx.w.conversations.find(id);
    if (c == ctx.w.conversations.end() || !c->second.member(ctx.me->id)) return ctx.problem(404, "conversation.not_found");
  }
  const std::string me = ctx.me->id;
  if (!folder_it->value().is_null()) {
    if (!folder_it->value().is_string()) return bad_body(ctx);
    FolderSet& set = ctx.w.folders[me];
    Folder* f = find_folder(set, lower_ascii(folder_it->value().as_string()));
    if (!f) return ctx.problem(404, "folders.not_found");
    for (const auto& id : ids)
      if (std::count(f->exclude_chat_ids.begin(), f->exclude_chat_ids.end(), id)) return ctx.problem(400, "pins.excluded");
    f->pinned_chat_ids = ids;
    // This route asks for no If-Match, but the write still raises the version, so a folder edit
    // based on the earlier list gets a 412.
    return folders_written(ctx, set);
  }
  // Top-level pins and the archive exclude each other, and archive() keeps the same rule from its
  // side. Folder pins have returned above and are not held to it.
  for (const auto& id : ids) {
    if (ctx.w.conversations.at(id).member(me)->settings.archived_at) return ctx.problem(400, "settings.archived");
  }
  const std::string now = ctx.w.now_text();
  // Walks all of the caller's chats, not just the listed ones, because those dropped from the list
  // must be unpinned as well.
  for (auto& [id, c] : ctx.w.conversations) {
    Member* m = c.member(me);
    if (!m) continue;
    auto pos = std::find(ids.begin(), ids.end(), id);
    // The position is the index in the request: for [B, A], B gets 0 and A gets 1, and a chat not
    // listed gets none.
    const std::optional<std::int32_t> position =
        pos == ids.end() ? std::nullopt : std::optional<std::int32_t>(static_cast<std::int32_t>(pos - ids.begin()));
    // Chats whose place is unchanged, including those unpinned before and after, send no frame.
    // Going from [A, B] to [A, C] thus sends frames for B and C alone.
    if (position == m->settings.pinned_position) continue;
    if (!position) {
      unpin(m->settings);
    } else {
      // Moving a pinned chat keeps the time at which it was first pinned; just the position
      // changes.
      if (!m->settings.pinned_at) m->settings.pinned_at = now;
      m->settings.pinned_position = position;
    }
    ctx.to_user(me, conversation_settings_frame(c.id, m->settings));
  }
  return Response::json(200, json::object{});
}

// The body is the whole ChatSettingsUpdate: each of its four keys, of its type. A body
// that lacks one is refused rather than taken as "leave it": the client sends them all.
Response change_settings(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  // A copy takes the edits, so an error in a later key leaves the stored settings whole. It also
  // carries over what this route does not touch, such as the pins, the archive time and the unread
  // mark.
  ChatSettings s = c->member(ctx.me->id)->settings;
  const auto until = body->find("muted_until");
  if (until == body->end()) return ctx.problem(400, "settings.invalid");
  if (until->value().is_null()) {
    s.muted_until.reset();
  } else if (until->value().is_string() && until->value().as_string().size() >= 20) {
    s.muted_until = std::string(until->value().as_string());
  } else {
    return ctx.problem(400, "settings.invalid");
  }
  const auto sound_value = body->find("sound");
  if (sound_value == body->end() || !sound_value->value().is_string()) return ctx.problem(400, "settings.invalid");
  const std::string sound(sound_value->value().as_string());
  if (!kSounds.count(sound)) return ctx.problem(400, "settings.sound_invalid");
  s.sound = sound;
  const auto on = get_bool(*body, "mention_alerts");
  if (!on) return ctx.problem(400, "settings.invalid");
  s.mention_alerts = *on;
  // Pins have their own route and positions: "pinned" is read, never applied here.
  if (!get_bool(*body, "pinned")) return ctx.problem(400, "settings.invalid");
  Member& me = *c->member(ctx.me->id);
  me.settings = s;
  return settings_answer(ctx, *c, me);
}

Response mark_unread(Ctx& ctx) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  const auto unread = get_bool(*body, "unread");
  if (!unread) return bad_body(ctx);
  // A flag of its own: the read position last_read_seq does not move in either direction.
  Member& me = *c->member(ctx.me->id);
  me.settings.marked_unread = *unread;
  return settings_answer(ctx, *c, me);
}

Response archive(Ctx& ctx, bool on) {
  Conversation* c = my_conversation(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  Member& me = *c->member(ctx.me->id);
  if (on) {
    // Archiving again keeps the first time, so a repeated request does not change the stored
    // moment.
    if (!me.settings.archived_at) me.settings.archived_at = ctx.w.now_text();
    // An archived chat leaves the pinned chats.
    unpin(me.settings);
  } else {
    // Just the archive time is cleared. A chat that was pinned before it was archived comes back
    // unpinned.
    me.settings.archived_at.reset();
  }
  return settings_answer(ctx, *c, me);
}

}  // namespace

// Shared by actions whose right is a policy text. A restriction is tested first and wins over any
// policy, so a restricted member is refused even where "everyone" may act. Any text other than
// "admins" lets all unrestricted members through. The caller must already be known as a member, as
// the lookup is dereferenced unchecked.
std::optional<Response> check_chat_permission(const Ctx& ctx, const Conversation& c, const std::string& policy) {
  const Member& me = *c.member(ctx.me->id);
  if (restricted(ctx.w, me)) return ctx.problem(403, "conversation.restricted");
  if (policy == "admins" && !moderator(me)) return ctx.problem(403, "conversation.admins_only");
  return std::nullopt;
}

// The {} parts reach the handlers in order through ctx.params: at(0) is the chat or folder, at(1)
// the member. The handlers use ctx.me without a null check, so they need a signed-in caller.
void add_membership_routes(std::vector<Route>& r) {
  r.push_back({"PATCH", "v1/conversations/{}", true, rename});
  r.push_back({"POST", "v1/conversations/{}/members", true, add_members});
  r.push_back({"DELETE", "v1/conversations/{}/members/{}", true, remove_member});
  r.push_back({"POST", "v1/conversations/{}/owner", true, transfer_owner});
  r.push_back({"PUT", "v1/conversations/{}/moderation", true, moderation});
  r.push_back({"PUT", "v1/conversations/{}/members/{}/restriction", true, [](Ctx& c) { return restrict(c, true); }});
  r.push_back({"DELETE", "v1/conversations/{}/members/{}/restriction", true, [](Ctx& c) { return restrict(c, false); }});
  r.push_back({"PUT", "v1/conversations/{}/members/{}/admin", true, set_admin});
  r.push_back({"GET", "v1/me/folders", true, get_folders});
  r.push_back({"POST", "v1/me/folders", true, create_folder});
  // Listed before the route with the folder id, whose pattern the path ".../folders/order" would
  // fit too; keep this order, so that a first-match search does not take "order" for an id.
  r.push_back({"PUT", "v1/me/folders/order", true, reorder_folders});
  r.push_back({"PUT", "v1/me/folders/{}", true, update_folder});
  r.push_back({"DELETE", "v1/me/folders/{}", true, delete_folder});
  r.push_back({"PUT", "v1/me/pins", true, set_pins});
  r.push_back({"PUT", "v1/conversations/{}/settings", true, change_settings});
  r.push_back({"PUT", "v1/conversations/{}/unread", true, mark_unread});
  r.push_back({"POST", "v1/conversations/{}/archive", true, [](Ctx& c) { return archive(c, true); }});
  r.push_back({"DELETE", "v1/conversations/{}/archive", true, [](Ctx& c) { return archive(c, false); }});
}

}  // namespace vy::testing::fake
