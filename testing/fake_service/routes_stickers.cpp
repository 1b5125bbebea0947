// Sticker routes: the user's own sticker list, one sticker's record with its pack,
// and a sticker's file. A pack is seen by its owner, by everyone when shared or a
// company pack, and by nobody else.

#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>

#include "fake_service/realtime_frames.h"
#include "fake_service/service.h"
#include "fake_service/util.h"
#include "text/ascii.h"

namespace vy::testing::fake {

namespace {

namespace json = boost::json;

// Runs the sticker library on three linked stores: sticker records, packs that list sticker ids in
// order, and each user's picker of pack ids. A sticker also names its pack, so adding or deleting
// has to update both sides. Handlers that edit a pack or its stickers get the pack through
// own_pack, check the input, write, and answer through changed, which notifies the user. New packs
// are stored by seed_sticker_pack. A second group answers Telegram bot requests from
// ctx.w.telegram, identified by a token in the path instead of an account.
std::string hex_sha256(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return murmelo::text::hex_encode(digest);
}

json::object sticker_json(const StickerRecord& s) {
  json::object o;
  o["id"] = s.id;
  o["pack_id"] = s.pack_id;
  o["emoji"] = s.emoji;
  o["format"] = s.format;
  o["content_type"] = s.content_type;
  o["width"] = s.width;
  o["height"] = s.height;
  o["size_bytes"] = static_cast<std::int64_t>(s.bytes.size());
  o["sha256"] = s.sha256;
  return o;
}

json::object pack_json(const StickersWorld& w, const StickerPackRecord& p) {
  json::array stickers;
  // Ids without a record are skipped, so the list and the count below describe the stickers
  // actually found.
  for (const auto& id : p.sticker_ids)
    if (auto it = w.stickers.find(id); it != w.stickers.end()) stickers.push_back(sticker_json(it->second));
  json::object o;
  o["id"] = p.id;
  o["owner_id"] = p.owner_id;
  o["title"] = p.title;
  o["visibility"] = p.visibility;
  o["company"] = p.company;
  o["source"] = p.source;
  // Must be read before the next line moves the array away.
  o["sticker_count"] = static_cast<std::int64_t>(stickers.size());
  o["stickers"] = std::move(stickers);
  o["created_at"] = p.created_at;
  o["updated_at"] = p.updated_at;
  return o;
}

// The company flag is enough by itself, so a company pack is visible even when its visibility says
// private.
bool pack_visible(const StickerPackRecord& p, const std::string& user_id) {
  return p.owner_id == user_id || p.visibility == "shared" || p.company;
}

// A sticker itself is seen by everyone who has its id (it may have been sent to them);
// its pack only as above.
const StickerRecord* find_sticker(const Ctx& ctx, const std::string& raw_id) {
  auto it = ctx.w.stickers.stickers.find(lower_ascii(raw_id));
  return it == ctx.w.stickers.stickers.end() ? nullptr : &it->second;
}

// The picker: the company packs first, then the user's own and added packs in order.
std::vector<std::string> picker_of(const StickersWorld& w, const std::string& user_id) {
  std::vector<std::string> out;
  for (const auto& [id, p] : w.packs)
    if (p.company) out.push_back(id);
  if (auto it = w.picker.find(user_id); it != w.picker.end())
    for (const auto& id : it->second)
      if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  return out;
}

Response my_stickers(Ctx& ctx) {
  json::array picker;
  json::array packs;
  for (const auto& id : picker_of(ctx.w.stickers, ctx.me->id)) {
    auto it = ctx.w.stickers.packs.find(id);
    // A picker may still hold a pack that its owner has since made private. It is filtered out
    // here but not removed from the list, so it reappears if shared again.
    if (it == ctx.w.stickers.packs.end() || !pack_visible(it->second, ctx.me->id)) continue;
    // Both arrays grow together, so entry i of "picker" is the id of entry i of "packs".
    picker.emplace_back(id);
    packs.push_back(pack_json(ctx.w.stickers, it->second));
  }
  json::object o;
  o["picker"] = std::move(picker);
  o["packs"] = std::move(packs);
  return Response::json(200, o);
}

Response get_sticker(Ctx& ctx) {
  const StickerRecord* s = find_sticker(ctx, ctx.params.at(0));
  if (!s) return ctx.problem(404, "sticker.not_found");
  json::object o;
  o["sticker"] = sticker_json(*s);
  // at() throws if the pack is missing, so this relies on each stored sticker naming a stored
  // pack. delete_pack keeps that true by erasing a pack's stickers along with it.
  const auto& pack = ctx.w.stickers.packs.at(s->pack_id);
  // Someone who was sent a sticker from a private pack still gets the sticker, with a null pack.
  o["pack"] = pack_visible(pack, ctx.me->id) ? json::value(pack_json(ctx.w.stickers, pack)) : json::value(nullptr);
  return Response::json(200, o);
}

Response get_sticker_file(Ctx& ctx) {
  const StickerRecord* s = find_sticker(ctx, ctx.params.at(0));
  if (!s) return ctx.problem(404, "file.not_found");
  Response r;
  r.status = 200;
  r.body = s->bytes;
  // served_type, when set, changes the type sent with the file, while sticker_json goes on
  // reporting content_type. The two can thus be made to differ.
  r.content_type = s->served_type.empty() ? s->content_type : s->served_type;
  return r;
}

// ---- changes to stickers and packs ----

constexpr std::size_t kMostStickersInPack = 120;

// Returns the pack if the caller owns it. Otherwise returns null with refusal filled in; on
// success refusal is left untouched.
StickerPackRecord* own_pack(Ctx& ctx, const std::string& raw_id, Response& refusal) {
  auto it = ctx.w.stickers.packs.find(lower_ascii(raw_id));
  // A pack the caller may not see is reported as missing, not as forbidden. The 403 below is for
  // packs that are visible but belong to someone else.
  if (it == ctx.w.stickers.packs.end() || !pack_visible(it->second, ctx.me->id)) {
    refusal = ctx.problem(404, "sticker_pack.not_found");
    return nullptr;
  }
  if (it->second.owner_id != ctx.me->id) {
    refusal = ctx.problem(403, "sticker_pack.not_owner");
    return nullptr;
  }
  return &it->second;
}

void touch(Ctx& ctx, StickerPackRecord& p) { p.updated_at = ctx.w.now_text(); }

// The user's other programs reload their library.
Response changed(Ctx& ctx, Response r) {
  ctx.to_user(ctx.me->id, stickers_changed_frame());
  return r;
}

// Returns the title with outer spaces and tabs removed, or nothing if it is missing, not a string,
// blank or longer than 64 characters.
std::optional<std::string> pack_title(const json::object& body) {
  auto t = body.if_contains("title");
  if (!t || !t->is_string()) return std::nullopt;
  std::string title(t->as_string());
  while (!title.empty() && (title.front() == ' ' || title.front() == '\t')) title.erase(title.begin());
  while (!title.empty() && (title.back() == ' ' || title.back() == '\t')) title.pop_back();
  std::size_t chars = 0;
  // Counts UTF-8 characters by skipping continuation bytes, whose top bits are 10. For "é", bytes
  // C3 A9, the first masks to C0 and counts, the second masks to 80 and does not, giving 1.
  for (unsigned char c : title) chars += (c & 0xC0) != 0x80;
  if (chars == 0 || chars > 64) return std::nullopt;
  return title;
}

Response delete_sticker(Ctx& ctx) {
  auto it = ctx.w.stickers.stickers.find(lower_ascii(ctx.params.at(0)));
  if (it == ctx.w.stickers.stickers.end()) return ctx.problem(404, "sticker.not_found");
  Response refusal;
  StickerPackRecord* p = own_pack(ctx, it->second.pack_id, refusal);
  // The caller asked about a sticker, so a missing pack is reported as a missing sticker. The 403
  // passes through unchanged.
  if (!p) return refusal.status == 404 ? ctx.problem(404, "sticker.not_found") : refusal;
  // The id is taken from the map entry, so the pack's list has to be cleaned before the entry is
  // erased below.
  std::erase(p->sticker_ids, it->first);
  touch(ctx, *p);
  ctx.w.stickers.stickers.erase(it);
  return changed(ctx, Response::no_content());
}

Response patch_sticker(Ctx& ctx) {
  auto it = ctx.w.stickers.stickers.find(lower_ascii(ctx.params.at(0)));
  if (it == ctx.w.stickers.stickers.end()) return ctx.problem(404, "sticker.not_found");
  Response refusal;
  if (!own_pack(ctx, it->second.pack_id, refusal)) return refusal.status == 404 ? ctx.problem(404, "sticker.not_found") : refusal;
  auto body = body_object(ctx.req);
  auto emoji = body ? body->if_contains("emoji") : nullptr;
  // The limit of 64 is in bytes, unlike the one for pack titles.
  if (!emoji || !emoji->is_string() || emoji->as_string().size() > 64) return ctx.problem(400, "sticker.emoji_invalid");
  it->second.emoji = std::string(emoji->as_string());
  return changed(ctx, Response::json(200, sticker_json(it->second)));
}

// Puts the named packs first in the caller's picker and keeps the rest behind them. With a, b, c
// stored, a request for just c gives c, a, b.
Response order_mine(Ctx& ctx) {
  auto body = body_object(ctx.req);
  auto ids = body ? body->if_contains("ids") : nullptr;
  if (!ids || !ids->is_array()) return ctx.problem(400, "stickers.order_invalid");
  // Built on the side, so a bad id halfway through the request leaves the stored order as it was.
  std::vector<std::string> order;
  for (const auto& v : ids->as_array()) {
    if (!v.is_string()) return ctx.problem(400, "stickers.order_invalid");
    std::string id = lower_ascii(v.as_string());
    auto it = ctx.w.stickers.packs.find(id);
    if (it == ctx.w.stickers.packs.end() || !pack_visible(it->second, ctx.me->id) ||
        std::find(order.begin(), order.end(), id) != order.end())
      return ctx.problem(400, "stickers.order_invalid");
    // Company packs may be named, because my_stickers reports them, but they are not stored:
    // picker_of puts them in front anyway.
    if (!it->second.company) order.push_back(id);
  }
  // Packs left out keep their place after the named ones.
  for (const auto& id : ctx.w.stickers.picker[ctx.me->id])
    if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
  ctx.w.stickers.picker[ctx.me->id] = std::move(order);
  return changed(ctx, Response::no_content());
}

Response browse_packs(Ctx& ctx) {
  const std::string* q = ctx.req.query_value("q");
  const std::string needle = q ? lower_ascii(*q) : std::string();
  json::array items;
  for (const auto& [id, p] : ctx.w.stickers.packs) {
    // Holds for the caller's own packs too: a private one does not show up here, even for its
    // owner.
    if (!(p.visibility == "shared" || p.company)) continue;
    if (!needle.empty() && lower_ascii(p.title).find(needle) == std::string::npos) continue;
    items.push_back(pack_json(ctx.w.stickers, p));
  }
  json::object o;
  o["items"] = std::move(items);
  return Response::json(200, o);
}

Response create_pack(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  auto title = pack_title(*body);
  if (!title) return ctx.problem(400, "sticker_pack.title_invalid");
  auto vis = body->if_contains("visibility");
  if (!vis || !vis->is_string() || (vis->as_string() != "private" && vis->as_string() != "shared"))
    return ctx.problem(400, "sticker_pack.visibility_invalid");
  std::size_t own = 0;
  // Each comparison adds 0 or 1, giving the number of packs the caller owns. Packs merely added to
  // the picker do not count.
  for (const auto& [id, p] : ctx.w.stickers.packs) own += p.owner_id == ctx.me->id;
  // A caller with 49 packs may create one more, and one with 50 is refused.
  if (own >= 50) return ctx.problem(400, "sticker_pack.too_many");
  StickerPackRecord p;
  p.owner_id = ctx.me->id;
  p.title = *title;
  p.visibility = std::string(vis->as_string());
  if (auto src = body->if_contains("source"); src && src->is_string()) p.source = std::string(src->as_string());
  // Fills in the id and both times and puts the pack into the owner's picker. p is moved from, so
  // the answer is built from the stored record.
  const std::string id = seed_sticker_pack(ctx.w, std::move(p), {});
  return changed(ctx, Response::json(201, pack_json(ctx.w.stickers, ctx.w.stickers.packs.at(id))));
}

Response get_pack(Ctx& ctx) {
  auto it = ctx.w.stickers.packs.find(lower_ascii(ctx.params.at(0)));
  if (it == ctx.w.stickers.packs.end() || !pack_visible(it->second, ctx.me->id))
    return ctx.problem(404, "sticker_pack.not_found");
  return Response::json(200, pack_json(ctx.w.stickers, it->second));
}

Response patch_pack(Ctx& ctx) {
  Response refusal;
  StickerPackRecord* p = own_pack(ctx, ctx.params.at(0), refusal);
  if (!p) return refusal;
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  if (body->contains("title")) {
    auto title = pack_title(*body);
    if (!title) return ctx.problem(400, "sticker_pack.title_invalid");
    p->title = *title;
  }
  if (auto vis = body->if_contains("visibility")) {
    if (!vis->is_string() || (vis->as_string() != "private" && vis->as_string() != "shared"))
      return ctx.problem(400, "sticker_pack.visibility_invalid");
    p->visibility = std::string(vis->as_string());
  }
  touch(ctx, *p);
  return changed(ctx, Response::json(200, pack_json(ctx.w.stickers, *p)));
}

Response delete_pack(Ctx& ctx) {
  Response refusal;
  StickerPackRecord* p = own_pack(ctx, ctx.params.at(0), refusal);
  if (!p) return refusal;
  // Copied because p points into the record that is erased below, while the id is needed up to
  // that point.
  const std::string id = p->id;
  // The stickers go with their pack. Any left behind would name a pack that no longer exists, and
  // get_sticker would throw on them.
  for (const auto& s : p->sticker_ids) ctx.w.stickers.stickers.erase(s);
  // Other users may have added the pack, so it is taken out of everyone's picker, not just the
  // owner's.
  for (auto& [user, list] : ctx.w.stickers.picker) std::erase(list, id);
  ctx.w.stickers.packs.erase(id);
  return changed(ctx, Response::no_content());
}

Response order_pack(Ctx& ctx) {
  Response refusal;
  StickerPackRecord* p = own_pack(ctx, ctx.params.at(0), refusal);
  if (!p) return refusal;
  auto body = body_object(ctx.req);
  auto ids = body ? body->if_contains("ids") : nullptr;
  if (!ids || !ids->is_array()) return ctx.problem(400, "stickers.order_invalid");
  std::vector<std::string> order;
  for (const auto& v : ids->as_array()) {
    if (!v.is_string()) return ctx.problem(400, "stickers.order_invalid");
    order.push_back(lower_ascii(v.as_string()));
  }
  // The new order must hold exactly the current ids, which comparing sorted copies proves. For a
  // pack of a and b, "b, a" passes, while "a" alone or "a, a" is refused. The unsorted order is
  // what gets stored.
  auto sorted = order;
  auto current = p->sticker_ids;
  std::sort(sorted.begin(), sorted.end());
  std::sort(current.begin(), current.end());
  if (sorted != current) return ctx.problem(400, "stickers.order_invalid");
  p->sticker_ids = std::move(order);
  touch(ctx, *p);
  return changed(ctx, Response::json(200, pack_json(ctx.w.stickers, *p)));
}

Response set_added(Ctx& ctx, bool on) {
  auto it = ctx.w.stickers.packs.find(lower_ascii(ctx.params.at(0)));
  if (it == ctx.w.stickers.packs.end() || !pack_visible(it->second, ctx.me->id))
    return ctx.problem(404, "sticker_pack.not_found");
  // Creates an empty list for a user who has none yet.
  auto& list = ctx.w.stickers.picker[ctx.me->id];
  const bool there = std::find(list.begin(), list.end(), it->first) != list.end();
  // Adding a pack that is already there skips the size check, so repeating the request succeeds
  // even with a full picker. Removing an absent pack succeeds as well.
  if (on && !there) {
    if (list.size() >= 200) return ctx.problem(400, "stickers.picker_full");
    list.push_back(it->first);
  }
  if (!on) std::erase(list, it->first);
  return changed(ctx, Response::no_content());
}

// An animated WebP: the VP8X header's animation flag, or an ANIM chunk.
bool animated_webp(const std::string& b) {
  // After the 12-byte RIFF header comes the first chunk, with a 4-byte name and a 4-byte size, so
  // its data starts at byte 20. Requiring 21 bytes makes the read of b[20] valid.
  if (b.size() < 21 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WEBP") != 0) return false;
  if (b.compare(12, 4, "VP8X") == 0 && (static_cast<unsigned char>(b[20]) & 0x02)) return true;
  return b.find("ANIM", 12) != std::string::npos;
}

Response add_sticker(Ctx& ctx) {
  Response refusal;
  StickerPackRecord* p = own_pack(ctx, ctx.params.at(0), refusal);
  if (!p) return refusal;
  if (p->sticker_ids.size() >= kMostStickersInPack) return ctx.problem(400, "sticker_pack.full");
  auto body = body_object(ctx.req);
  auto upload_id = body ? body->if_contains("upload_id") : nullptr;
  auto emoji = body ? body->if_contains("emoji") : nullptr;
  if (!upload_id || !upload_id->is_string() || !emoji || !emoji->is_string()) return ctx.problem(400, "request.invalid");
  auto u = ctx.w.uploads.uploads.find(lower_ascii(upload_id->as_string()));
  if (u == ctx.w.uploads.uploads.end() || u->second.owner != ctx.me->id || u->second.deleted)
    return ctx.problem(404, "file.not_found");
  // An upload is usable once as many bytes have arrived as its declared length.
  if (u->second.bytes.size() != u->second.length) return ctx.problem(400, "file.upload_incomplete");
  // A countdown that simulates a file still being processed: set to 2, it makes two requests fail
  // with 409 and lets the third through. Requests refused by the checks above do not use it up.
  if (ctx.w.stickers.not_ready_times > 0) {
    --ctx.w.stickers.not_ready_times;
    return ctx.problem(409, "file.not_ready");
  }
  // An upload without a file type gives an empty string, which matches no branch below and is
  // refused as an invalid format.
  const std::string type = u->second.metadata.count("filetype") ? u->second.metadata.at("filetype") : "";
  StickerRecord s;
  s.content_type = type;
  // A copy, so the sticker does not depend on the upload record afterwards.
  s.bytes = u->second.bytes;
  if (type == "image/png") s.format = "static";
  else if (type == "image/webp") s.format = animated_webp(s.bytes) ? "webp_anim" : "static";
  else if (type == "application/x-tgsticker") s.format = "lottie";
  else if (type == "video/webm") s.format = "webm";
  else return ctx.problem(400, "sticker.format_invalid");
  // 524288 is 512 times 1024 bytes, and a file of exactly that size is accepted.
  if (s.bytes.size() > 524288) return ctx.problem(400, "sticker.too_large");
  s.emoji = std::string(emoji->as_string());
  s.id = new_uuid();
  s.pack_id = p->id;
  s.sha256 = hex_sha256(s.bytes);
  // The last refusal is behind us, so the pack's list and the sticker store are now updated
  // together.
  p->sticker_ids.push_back(s.id);
  touch(ctx, *p);
  // Kept apart because s is moved into the map and the answer needs the id once more.
  const std::string id = s.id;
  ctx.w.stickers.stickers[id] = std::move(s);
  return changed(ctx, Response::json(201, sticker_json(ctx.w.stickers.stickers.at(id))));
}

// ---- the fake Telegram Bot API ----

Response bot_answer(unsigned status, json::object o) { return Response::json(status, o); }
// Builds the bot-style error body, which repeats the HTTP status as error_code and marks the
// failure with ok set to false.
Response bot_error(unsigned status, std::string_view description) {
  json::object o;
  o["ok"] = false;
  o["error_code"] = status;
  o["description"] = description;
  return bot_answer(status, std::move(o));
}
// "bot<token>" naming a known token.
bool bot_known(const Ctx& ctx, const std::string& segment) {
  // For "botABC" the token looked up is "ABC". The prefix test runs first, so substr(3) is reached
  // only when the segment has at least three characters.
  return segment.starts_with("bot") && ctx.w.telegram.tokens.count(segment.substr(3));
}

Response bot_sticker_set(Ctx& ctx) {
  if (!bot_known(ctx, ctx.params.at(0))) return bot_error(401, "Unauthorized");
  const std::string* name = ctx.req.query_value("name");
  // A missing name is treated like an unknown set, so both get the same 400.
  auto it = name ? ctx.w.telegram.sets.find(*name) : ctx.w.telegram.sets.end();
  if (it == ctx.w.telegram.sets.end()) return bot_error(400, "Bad Request: STICKERSET_INVALID");
  json::array stickers;
  for (const auto& s : it->second.stickers) {
    json::object e;
    e["file_id"] = s.file_id;
    e["file_unique_id"] = "u" + s.file_id;
    // Optional values are left out when unset rather than sent as null. sticker_type below works
    // the same way.
    if (s.emoji) e["emoji"] = *s.emoji;
    e["is_animated"] = s.animated;
    e["is_video"] = s.video;
    e["thumbnail"] = json::object{{"file_id", "thumb"}, {"width", 128}};
    stickers.push_back(std::move(e));
  }
  json::object set;
  set["name"] = it->first;
  set["title"] = it->second.title;
  if (it->second.sticker_type) set["sticker_type"] = *it->second.sticker_type;
  set["stickers"] = std::move(stickers);
  json::object o;
  o["ok"] = true;
  o["result"] = std::move(set);
  return bot_answer(200, std::move(o));
}

Response bot_file(Ctx& ctx) {
  if (!bot_known(ctx, ctx.params.at(0))) return bot_error(401, "Unauthorized");
  const std::string* id = ctx.req.query_value("file_id");
  auto it = id ? ctx.w.telegram.files.find(*id) : ctx.w.telegram.files.end();
  if (it == ctx.w.telegram.files.end()) return bot_error(400, "Bad Request: invalid file_id");
  json::object file;
  file["file_id"] = it->first;
  if (it->second.path) file["file_path"] = *it->second.path;
  // The size can be hidden or misreported on purpose: with 10 bytes stored and reported set to
  // 999, the answer says 999.
  if (!it->second.hide_size)
    file["file_size"] = it->second.reported.value_or(static_cast<std::int64_t>(it->second.bytes.size()));
  json::object o;
  o["ok"] = true;
  o["result"] = std::move(file);
  return bot_answer(200, std::move(o));
}

Response bot_download(Ctx& ctx) {
  if (!bot_known(ctx, ctx.params.at(0))) return Response::problem(401, "unauthorized", "");
  std::string path;
  // Rebuilds the file path from the segments after the token, so "stickers" and "a.webp" become
  // "stickers/a.webp". This lets one handler serve both download routes.
  for (std::size_t i = 1; i < ctx.params.size(); ++i) path += (i > 1 ? "/" : "") + ctx.params[i];
  for (const auto& [id, f] : ctx.w.telegram.files) {
    if (!f.path || *f.path != path) continue;
    // A file set up with another status fails at download even though bot_file still describes it
    // normally.
    if (f.download_status != 200) return Response::problem(f.download_status, "not_found", "");
    Response r;
    r.status = 200;
    r.body = f.bytes;
    r.content_type = "application/octet-stream";
    return r;
  }
  return Response::problem(404, "not_found", "");
}

}  // namespace

// Stores a pack with its stickers and returns the pack's id. Ids and times already given are kept,
// so a caller can seed known values, while pack_id and sha256 are set here regardless.
std::string seed_sticker_pack(World& w, StickerPackRecord pack, std::vector<StickerRecord> stickers) {
  if (pack.id.empty()) pack.id = new_uuid();
  if (pack.created_at.empty()) pack.created_at = w.now_text();
  if (pack.updated_at.empty()) pack.updated_at = pack.created_at;
  for (auto& s : stickers) {
    if (s.id.empty()) s.id = new_uuid();
    s.pack_id = pack.id;
    s.sha256 = hex_sha256(s.bytes);
    // The id has to be taken before s is moved into the store. New ids go after any already listed
    // in the pack.
    pack.sticker_ids.push_back(s.id);
    w.stickers.stickers[s.id] = std::move(s);
  }
  // Company packs are not put in a picker, because picker_of shows them to everyone.
  if (!pack.company) w.stickers.picker[pack.owner_id].push_back(pack.id);
  const std::string id = pack.id;
  w.stickers.packs[id] = std::move(pack);
  return id;
}

// Returns a snapshot of the sticker, so later changes to the record do not reach it, or nothing if
// the id is unknown. Pack visibility is not consulted.
std::optional<json::object> sticker_for_message(const Ctx& ctx, const std::string& sticker_id) {
  const StickerRecord* s = find_sticker(ctx, sticker_id);
  if (!s) return std::nullopt;
  return sticker_json(*s);
}

void add_sticker_routes(std::vector<Route>& r) {
  r.push_back({"GET", "v1/stickers/mine", true, my_stickers});
  r.push_back({"GET", "v1/stickers/{}", true, get_sticker});
  r.push_back({"GET", "v1/stickers/{}/file", true, get_sticker_file});
  r.push_back({"PUT", "v1/stickers/mine/order", true, order_mine});
  r.push_back({"DELETE", "v1/stickers/{}", true, delete_sticker});
  r.push_back({"PATCH", "v1/stickers/{}", true, patch_sticker});
  r.push_back({"GET", "v1/sticker-packs", true, browse_packs});
  r.push_back({"POST", "v1/sticker-packs", true, create_pack});
  r.push_back({"GET", "v1/sticker-packs/{}", true, get_pack});
  r.push_back({"PATCH", "v1/sticker-packs/{}", true, patch_pack});
  r.push_back({"DELETE", "v1/sticker-packs/{}", true, delete_pack});
  r.push_back({"PUT", "v1/sticker-packs/{}/order", true, order_pack});
  // Adding and removing share one handler, and the lambdas supply the direction.
  r.push_back({"PUT", "v1/sticker-packs/{}/added", true, [](Ctx& c) { return set_added(c, true); }});
  r.push_back({"DELETE", "v1/sticker-packs/{}/added", true, [](Ctx& c) { return set_added(c, false); }});
  r.push_back({"POST", "v1/sticker-packs/{}/stickers", true, add_sticker});
  // The tg routes pass false where the others pass true. Their handlers do not use ctx.me and
  // check the bot token in the path instead.
  r.push_back({"GET", "tg/{}/getStickerSet", false, bot_sticker_set});
  r.push_back({"GET", "tg/{}/getFile", false, bot_file});
  r.push_back({"GET", "tg/file/{}/{}", false, bot_download});
  r.push_back({"GET", "tg/file/{}/{}/{}", false, bot_download});
}

}  // namespace vy::testing::fake
