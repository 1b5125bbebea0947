// Sticker routes: the user's own sticker list, one sticker's record with its pack,
// and a sticker's file. A pack is seen by its owner, by everyone when shared or a
// company pack, and by nobody else.

#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>

#include "fake_service/service.h"
#include "fake_service/util.h"

namespace vy::testing::fake {

namespace {

namespace json = boost::json;

std::string hex_sha256(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string out;
  char two[3];
  for (unsigned char b : digest) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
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
  for (const auto& id : p.sticker_ids)
    if (auto it = w.stickers.find(id); it != w.stickers.end()) stickers.push_back(sticker_json(it->second));
  json::object o;
  o["id"] = p.id;
  o["owner_id"] = p.owner_id;
  o["title"] = p.title;
  o["visibility"] = p.visibility;
  o["company"] = p.company;
  o["source"] = p.source;
  o["sticker_count"] = static_cast<std::int64_t>(stickers.size());
  o["stickers"] = std::move(stickers);
  o["created_at"] = p.created_at;
  o["updated_at"] = p.updated_at;
  return o;
}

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
    if (it == ctx.w.stickers.packs.end() || !pack_visible(it->second, ctx.me->id)) continue;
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
  const auto& pack = ctx.w.stickers.packs.at(s->pack_id);
  o["pack"] = pack_visible(pack, ctx.me->id) ? json::value(pack_json(ctx.w.stickers, pack)) : json::value(nullptr);
  return Response::json(200, o);
}

Response get_sticker_file(Ctx& ctx) {
  const StickerRecord* s = find_sticker(ctx, ctx.params.at(0));
  if (!s) return ctx.problem(404, "file.not_found");
  Response r;
  r.status = 200;
  r.body = s->bytes;
  r.content_type = s->served_type.empty() ? s->content_type : s->served_type;
  return r;
}

}  // namespace

std::string seed_sticker_pack(World& w, StickerPackRecord pack, std::vector<StickerRecord> stickers) {
  if (pack.id.empty()) pack.id = new_uuid();
  if (pack.created_at.empty()) pack.created_at = w.now_text();
  if (pack.updated_at.empty()) pack.updated_at = pack.created_at;
  for (auto& s : stickers) {
    if (s.id.empty()) s.id = new_uuid();
    s.pack_id = pack.id;
    s.sha256 = hex_sha256(s.bytes);
    pack.sticker_ids.push_back(s.id);
    w.stickers.stickers[s.id] = std::move(s);
  }
  if (!pack.company) w.stickers.picker[pack.owner_id].push_back(pack.id);
  const std::string id = pack.id;
  w.stickers.packs[id] = std::move(pack);
  return id;
}

std::optional<json::object> sticker_for_message(const Ctx& ctx, const std::string& sticker_id) {
  const StickerRecord* s = find_sticker(ctx, sticker_id);
  if (!s) return std::nullopt;
  return sticker_json(*s);
}

void add_sticker_routes(std::vector<Route>& r) {
  r.push_back({"GET", "v1/stickers/mine", true, my_stickers});
  r.push_back({"GET", "v1/stickers/{}", true, get_sticker});
  r.push_back({"GET", "v1/stickers/{}/file", true, get_sticker_file});
}

}  // namespace vy::testing::fake
