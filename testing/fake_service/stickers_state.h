#pragma once
// The fake service's stickers: packs with their stickers' records and files, and
// each user's own sticker list (the packs in their picker, in order).

#include <map>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

namespace vy::testing::fake {

struct StickerRecord {
  std::string id;
  std::string pack_id;
  std::string emoji;
  std::string format = "static";  // static, webp_anim, lottie, webm
  std::string content_type = "image/png";
  int width = 512;
  int height = 512;
  std::string sha256;
  std::string bytes;        // the file
  std::string served_type;  // the Content-Type of the file's answer; empty: content_type
};

struct StickerPackRecord {
  std::string id;
  std::string owner_id;
  std::string title;
  std::string visibility = "private";  // private or shared
  bool company = false;
  std::string source = "upload";
  std::vector<std::string> sticker_ids;  // pack order
  std::string created_at;
  std::string updated_at;
};

struct StickersWorld {
  std::map<std::string, StickerPackRecord> packs;
  std::map<std::string, StickerRecord> stickers;
  std::map<std::string, std::vector<std::string>> picker;  // user id -> pack ids
  // The next this-many create-sticker requests answer "file.not_ready".
  int not_ready_times = 0;
};

// The fake Telegram Bot API: the bot tokens it knows, its public sticker sets and
// their files. Reached below "tg/" on the same address.
struct TgStickerRecord {
  std::string file_id;
  std::optional<std::string> emoji;
  bool animated = false;
  bool video = false;
};
struct TgSetRecord {
  std::string title;
  std::optional<std::string> sticker_type;
  std::vector<TgStickerRecord> stickers;
};
struct TgFileRecord {
  std::optional<std::string> path;         // none: getFile answers without file_path
  std::string bytes;                       // served at that path
  std::optional<std::int64_t> reported;    // file_size as told; none: the real size
  bool hide_size = false;                  // no file_size at all
  unsigned download_status = 200;
};
struct TelegramWorld {
  std::set<std::string> tokens;
  std::map<std::string, TgSetRecord> sets;    // by name
  std::map<std::string, TgFileRecord> files;  // by file id
};

struct World;
// Adds a pack with one sticker per given record (ids, pack id and digest filled in);
// answers the pack's id. The owner gets it in their picker. Model lock held.
std::string seed_sticker_pack(World& w, StickerPackRecord pack, std::vector<StickerRecord> stickers);

struct Ctx;
// The sticker record a message carries; none when the sender cannot see the sticker.
std::optional<boost::json::object> sticker_for_message(const Ctx& ctx, const std::string& sticker_id);

}  // namespace vy::testing::fake
