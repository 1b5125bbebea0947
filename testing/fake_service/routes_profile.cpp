// The own profile: the username (availability, change, names held for their old owner,
// a cooldown, names fixed by an administrator), the custom status, and the photos of
// the account, of chats and of spaces. An uploaded photo is processed before it may be
// named: it answers "scanning" for a while, then "ready" when its bytes are a PNG,
// JPEG or WebP picture and "rejected" otherwise.

#include <algorithm>
#include <ctime>
#include <variant>

#include "fake_service/profile_state.h"
#include "fake_service/realtime_frames.h"
#include "fake_service/records.h"
#include "fake_service/service.h"

namespace vy::testing::fake {

namespace json = boost::json;

namespace {

// Each handler checks the request, changes the shared World in place through Ctx, and answers with
// JSON; changes to the account and to chats also send realtime frames, while a space's photo sends
// none. The two username routes share their rule, cooldown and hold checks, so an availability
// answer and a real change judge a name alike. A photo starts as an upload: reading its attachment
// record moves the simulated scan forward, and only then can a PUT name it. That PUT looks at the
// scan without advancing it, so a client that never reads the record keeps being refused while
// scan_polls is above zero.
Response bad_body(const Ctx& ctx) { return ctx.problem(400, "request.invalid"); }

// "YYYY-MM-DDTHH:MM:SS[.fff]Z" as milliseconds since 1970 (far years included); none
// otherwise.
std::optional<std::int64_t> parse_utc(const std::string& text) {
  std::tm tm{};
  int ms = 0;
  char tail[8] = {};
  // The seventh field must match too, so a time with nothing after its seconds is refused. %7s
  // stores at most seven characters and a terminator, which fills tail exactly.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%7s", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, tail) != 7)
    return std::nullopt;
  std::string rest(tail);
  // For "10:00:00.250Z" the tail is ".250Z", five characters, and ms becomes 250. Fractions of any
  // other length fall through and are refused.
  if (rest.size() == 5 && rest[0] == '.' && rest[4] == 'Z') ms = std::atoi(rest.substr(1, 3).c_str());
  else if (rest != "Z") return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC whatever the machine's time zone; mktime would shift every
  // hold, cooldown and expiry by the local offset.
  const std::time_t t = timegm(&tm);
  if (t == -1) return std::nullopt;
  return static_cast<std::int64_t>(t) * 1000 + ms;
}

// Takes the World's clock, not the system's, in the unit parse_utc returns, so the two compare
// directly.
std::int64_t now_ms(const World& w) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(w.now().time_since_epoch()).count();
}

// Why a name cannot be a username: "chars", "short", "long", "reserved"; empty when it can.
std::string username_rule(const ProfileWorld& p, const std::string& name) {
  // Works byte by byte, so capitals and every byte of a non-ASCII letter fail. Names that pass are
  // plain ASCII, which makes the size checks below count characters: 4 to 15 are allowed.
  const bool chars = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
  });
  // An empty name is left to the length check and reads "short". Otherwise characters come first:
  // "Ab" answers "chars", although it is too short as well.
  if (!name.empty() && !chars) return "chars";
  if (name.size() < 4) return "short";
  if (name.size() > 15) return "long";
  if (p.reserved.contains(name)) return "reserved";
  return {};
}

// Holds are cleaned up lazily: an expired one is erased when its name is next asked about, which
// is why the World is not const here. The old owner gets false and may take the name back during
// the hold.
bool held_for_other(World& w, const std::string& name, const std::string& me) {
  auto it = w.profile.held.find(name);
  if (it == w.profile.held.end()) return false;
  auto until = parse_utc(it->second.until);
  // A hold ends at the very millisecond it names. One whose time cannot be parsed never expires.
  if (until && *until <= now_ms(w)) {
    w.profile.held.erase(it);
    return false;
  }
  return it->second.owner != me;
}

// Why this account may not change its name now: "locked", "too_soon"; empty when it may.
std::string change_block(World& w, const Account& a) {
  // The lock is tested before the cooldown, so an account with both reports "locked" and no date.
  if (a.username_locked) return "locked";
  if (a.username_changeable_at) {
    auto at = parse_utc(*a.username_changeable_at);
    if (at && *at > now_ms(w)) return "too_soon";
  }
  return {};
}

Response username_available(Ctx& ctx) {
  const std::string* name = ctx.req.query_value("name");
  if (!name) return bad_body(ctx);
  json::object o;
  o["username"] = *name;
  const std::string rule = username_rule(ctx.w.profile, *name);
  // Accounts are looked up only for a well-formed name. The caller's own current name is found
  // here but not counted as taken, so it answers "available".
  const Account* other = rule.empty() ? ctx.w.account_by_login(*name) : nullptr;
  if (!rule.empty()) {
    o["status"] = "invalid";
    o["reason"] = rule;
  } else if ((other && other->id != ctx.me->id) || held_for_other(ctx.w, *name, ctx.me->id)) {
    o["status"] = "taken";
  } else {
    o["status"] = "available";
  }
  const std::string block = change_block(ctx.w, *ctx.me);
  // Independent of the status above: a free name can be "available" while can_change is false, and
  // the client needs both.
  o["can_change"] = block.empty();
  if (!block.empty()) o["blocked"] = block;
  // change_block says "too_soon" only after reading this optional, so it holds a value here.
  if (block == "too_soon") o["changeable_at"] = *ctx.me->username_changeable_at;
  return Response::json(200, o);
}

Response change_username(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  auto name = get_string(*body, "username");
  if (!name) return bad_body(ctx);
  // The block comes before any look at the name, so even sending the current name is refused while
  // the account is locked or cooling down.
  const std::string block = change_block(ctx.w, *ctx.me);
  if (block == "locked") return ctx.problem(403, "user.username_locked");
  if (block == "too_soon") return ctx.problem(429, "user.username_too_soon");
  if (!username_rule(ctx.w.profile, *name).empty()) return ctx.problem(400, "user.username_invalid");
  // Leaving early keeps a no-op from starting a cooldown, sending frames or putting a hold on the
  // name still in use.
  if (*name == ctx.me->username) return Response::json(200, me_json(*ctx.me));
  if (const Account* other = ctx.w.account_by_login(*name); other && other->id != ctx.me->id)
    return ctx.problem(409, "user.username_taken");
  if (held_for_other(ctx.w, *name, ctx.me->id)) return ctx.problem(409, "user.username_held");
  // Copied before the name is overwritten, because both the hold and the frame below need the old
  // one.
  const std::string previous = ctx.me->username;
  // After the check above, a hold left on this name can only be the caller's own, from giving it
  // up earlier. It ends now that the name is in use again.
  ctx.w.profile.held.erase(*name);
  ctx.w.profile.held[previous] = HeldUsername{ctx.me->id, rfc3339(ctx.w.now() + ctx.w.profile.username_hold)};
  ctx.me->username = *name;
  // With a zero cooldown the stored date is left as it was, not cleared.
  if (ctx.w.profile.username_cooldown.count() > 0)
    ctx.me->username_changeable_at = rfc3339(ctx.w.now() + ctx.w.profile.username_cooldown);
  ctx.to_user(ctx.me->id, username_changed_frame(ctx.me->id, *name, previous, false, ctx.me->username_changeable_at,
                                                 ctx.me->username_locked));
  ctx.to_users(ctx.w.contacts_of(ctx.me->id), user_updated_frame(user_json(ctx.w, *ctx.me)));
  return Response::json(200, me_json(*ctx.me));
}

// One emoji, loosely: no letters, digits or blanks of ASCII, and a few code points at most.
bool looks_like_emoji(const std::string& text) {
  // Counted in code points, not bytes, which leaves room for emoji joined from several.
  if (text.empty() || utf8_length(text) > 8) return false;
  // The keycap "#" is matched whole because its first byte is ASCII and would fail the byte test.
  return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; }) ||
         text == "#\xEF\xB8\x8F\xE2\x83\xA3";
}

Response put_status(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  // Filled apart from the account, so a refusal below leaves the old status untouched. It later
  // replaces that status whole: a key that is missing or null clears its field.
  CustomStatus s;
  for (const char* key : {"emoji", "text", "expires_at"}) {
    const json::value* v = body->if_contains(key);
    if (!v || v->is_null()) continue;
    if (!v->is_string()) return bad_body(ctx);
    std::string text(v->as_string());
    if (std::string_view(key) == "emoji") s.emoji = std::move(text);
    else if (std::string_view(key) == "text") s.text = std::move(text);
    else s.expires_at = std::move(text);
  }
  // Must run before the next check, so that {"text": ""} counts as no status. An empty emoji is
  // not dropped and is refused as invalid further down.
  if (s.text && s.text->empty()) s.text.reset();
  if (!s.emoji && !s.text) return ctx.problem(400, "status.empty");
  if (s.text && utf8_length(*s.text) > 100) return ctx.problem(400, "status.text_too_long");
  if (s.emoji && !looks_like_emoji(*s.emoji)) return ctx.problem(400, "status.emoji_invalid");
  if (s.expires_at) {
    auto at = parse_utc(*s.expires_at);
    if (!at) return bad_body(ctx);
    // An expiry equal to the present moment already counts as past.
    if (*at <= now_ms(ctx.w)) return ctx.problem(400, "status.expires_in_past");
    // 366 days are 31,622,400,000 ms, more than a 32-bit int holds, so the product starts from an
    // int64.
    if (*at > now_ms(ctx.w) + std::int64_t{366} * 24 * 3600 * 1000) return ctx.problem(400, "status.expires_too_late");
  }
  ctx.me->custom_status = std::move(s);
  ctx.to_users(ctx.w.contacts_of(ctx.me->id), user_updated_frame(user_json(ctx.w, *ctx.me)));
  return Response::json(200, me_json(*ctx.me));
}

Response delete_status(Ctx& ctx) {
  ctx.me->custom_status.reset();
  ctx.to_users(ctx.w.contacts_of(ctx.me->id), user_updated_frame(user_json(ctx.w, *ctx.me)));
  return Response::json(200, me_json(*ctx.me));
}

// What a finished upload's bytes make of it.
std::string picture_verdict(const Upload& u) {
  const std::string& b = u.bytes;
  // Each size test comes first, since compare throws when its start lies beyond the end. WebP
  // skips bytes 4 to 7, which hold the RIFF length and differ per file.
  const bool png = b.size() >= 8 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
  const bool jpeg = b.size() >= 3 && b.compare(0, 3, "\xFF\xD8\xFF") == 0;
  const bool webp = b.size() >= 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WEBP") == 0;
  return png || jpeg || webp ? "ready" : "rejected";
}

// Someone else's upload gives the same null as an unknown id, so callers cannot reveal that it
// exists. Unfinished and deleted uploads are returned too; upload_status tells them apart.
Upload* own_finished_upload(Ctx& ctx, const std::string& id) {
  auto it = ctx.w.uploads.uploads.find(lower_ascii(id));
  if (it == ctx.w.uploads.uploads.end() || it->second.owner != ctx.me->id) return nullptr;
  return &it->second;
}

// The upload's state as its attachment record says it, counting this look.
std::string upload_status(Ctx& ctx, Upload& u, bool count) {
  if (u.deleted) return "deleted";
  if (u.bytes.size() < u.length) return "uploading";
  auto& p = ctx.w.profile;
  // A verdict set in advance wins over both the scan count and the bytes, but not over a deleted
  // or incomplete upload.
  if (auto forced = p.verdicts.find(u.id); forced != p.verdicts.end()) return forced->second;
  // Creates the counter at zero on first sight. With scan_polls at 2, two counted looks answer
  // "scanning" and the third gets the verdict.
  int& polls = p.polled[u.id];
  if (polls < p.scan_polls) {
    if (count) ++polls;
    return "scanning";
  }
  // Only what claims to be a picture is looked into; other files (stickers' animations,
  // sealed files) pass the scan.
  const auto type = u.metadata.find("filetype");
  if (type == u.metadata.end() || !type->second.starts_with("image/")) return "ready";
  return picture_verdict(u);
}

// PUT with {"attachment_id"}: the photo it names, after the checks a real service makes.
std::variant<Photo, Response> named_photo(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return bad_body(ctx);
  auto id = get_string(*body, "attachment_id");
  if (!id || !looks_like_uuid(*id)) return bad_body(ctx);
  Upload* u = own_finished_upload(ctx, *id);
  if (!u) return ctx.problem(404, "file.not_found");
  const std::string status = upload_status(ctx, *u, false);
  if (status == "deleted") return ctx.problem(404, "file.not_found");
  if (status == "uploading" || status == "scanning") return ctx.problem(409, "file.not_ready");
  // "infected" is never worked out here; it can only come from a verdict set in advance.
  if (status == "infected") return ctx.problem(400, "file.infected");
  if (status != "ready") return ctx.problem(400, "photo.type_invalid");
  return Photo{u->id, ctx.w.now_text()};
}

Response put_my_photo(Ctx& ctx) {
  auto named = named_photo(ctx);
  // A refusal is passed on as it stands, before the account's photo is touched.
  if (auto* refused = std::get_if<Response>(&named)) return std::move(*refused);
  ctx.me->photo = std::get<Photo>(named);
  ctx.to_users(ctx.w.contacts_of(ctx.me->id), user_updated_frame(user_json(ctx.w, *ctx.me)));
  return Response::json(200, me_json(*ctx.me));
}

Response delete_my_photo(Ctx& ctx) {
  ctx.me->photo.reset();
  ctx.to_users(ctx.w.contacts_of(ctx.me->id), user_updated_frame(user_json(ctx.w, *ctx.me)));
  return Response::json(200, me_json(*ctx.me));
}

// A chat the caller is not in looks the same as one that does not exist.
Conversation* photo_chat(Ctx& ctx) {
  auto it = ctx.w.conversations.find(lower_ascii(ctx.params.at(0)));
  if (it == ctx.w.conversations.end() || !it->second.member(ctx.me->id)) return nullptr;
  return &it->second;
}

Response chat_photo(Ctx& ctx, bool set) {
  Conversation* c = photo_chat(ctx);
  if (!c) return ctx.problem(404, "conversation.not_found");
  if (c->kind == "dm" || c->kind == "saved") return ctx.problem(400, "conversation.kind_invalid");
  // The photo goes with the name: the same right changes both.
  if (auto r = check_chat_permission(ctx, *c, c->permissions.edit_info)) return *r;
  std::optional<Photo> photo;
  if (set) {
    auto named = named_photo(ctx);
    if (auto* refused = std::get_if<Response>(&named)) return std::move(*refused);
    photo = std::get<Photo>(named);
  }
  // On DELETE photo is still empty, so this same line clears the chat's photo.
  c->photo = photo;
  // Every member's list and header follow the new photo, as they follow a new name.
  ConversationChange change;
  change.conversation_id = c->id;
  for (const auto& m : c->members) ctx.to_user(m.user_id, conversation_updated_frame(change));
  return Response::json(200, conversation_json(ctx.w, *c, ctx.me->id));
}

Response space_photo(Ctx& ctx, bool set) {
  auto it = ctx.w.spaces.spaces.find(lower_ascii(ctx.params.at(0)));
  if (it == ctx.w.spaces.spaces.end()) return ctx.problem(404, "space.not_found");
  SpaceMemberRecord* m = it->second.member(ctx.me->id);
  if (!m) return ctx.problem(404, "space.not_found");
  // Outsiders got 404 above; a member without one of these roles already knows the space and gets
  // 403.
  if (m->role != "owner" && m->role != "admin") return ctx.problem(403, "auth.forbidden");
  std::optional<Photo> photo;
  if (set) {
    auto named = named_photo(ctx);
    if (auto* refused = std::get_if<Response>(&named)) return std::move(*refused);
    photo = std::get<Photo>(named);
  }
  // The id and its time are separate fields here and must change together; removal empties both.
  it->second.photo_id = photo ? std::optional<std::string>(photo->id) : std::nullopt;
  it->second.photo_updated_at = photo ? photo->updated_at : std::string();
  json::object o;
  o["id"] = it->second.id;
  if (photo) {
    o["photo"] = json::object{{"id", photo->id}, {"updated_at", photo->updated_at}};
  } else {
    o["photo"] = nullptr;
  }
  return Response::json(200, o);
}

}  // namespace

// Each call counts as one look at the scan, so polling this record is what brings an upload to its
// verdict.
std::optional<Response> own_upload_attachment(Ctx& ctx, const std::string& id) {
  Upload* u = own_finished_upload(ctx, id);
  if (!u) return std::nullopt;
  Attachment a;
  a.id = u->id;
  a.filename = u->metadata.contains("filename") ? u->metadata.at("filename") : "file";
  if (u->metadata.contains("filetype")) a.content_type = u->metadata.at("filetype");
  // The declared length, not the bytes received so far, so the size is already final while the
  // status is "uploading".
  a.size_bytes = static_cast<std::int64_t>(u->length);
  a.status = upload_status(ctx, *u, true);
  return Response::json(200, attachment_json(a));
}

void add_profile_routes(std::vector<Route>& r) {
  r.push_back({"GET", "v1/me/username/available", true, username_available});
  r.push_back({"PUT", "v1/me/username", true, change_username});
  r.push_back({"PUT", "v1/me/status", true, put_status});
  r.push_back({"DELETE", "v1/me/status", true, delete_status});
  r.push_back({"PUT", "v1/me/photo", true, put_my_photo});
  r.push_back({"DELETE", "v1/me/photo", true, delete_my_photo});
  // PUT and DELETE share one handler, and the lambda fixes its set flag. The {} in the path is
  // what the handler reads as params.at(0).
  r.push_back({"PUT", "v1/conversations/{}/photo", true, [](Ctx& ctx) { return chat_photo(ctx, true); }});
  r.push_back({"DELETE", "v1/conversations/{}/photo", true, [](Ctx& ctx) { return chat_photo(ctx, false); }});
  r.push_back({"PUT", "v1/spaces/{}/photo", true, [](Ctx& ctx) { return space_photo(ctx, true); }});
  r.push_back({"DELETE", "v1/spaces/{}/photo", true, [](Ctx& ctx) { return space_photo(ctx, false); }});
}

}  // namespace vy::testing::fake
