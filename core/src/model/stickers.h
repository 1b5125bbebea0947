#pragma once
// The sticker records the service answers: a pack with its stickers, one sticker
// with its pack (when shared with the user), and the user's own sticker list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "model/message.h"

namespace murmelo::core {

enum class PackVisibility { private_pack, shared };
constexpr auto json_enum(json::Tag<PackVisibility>) {
  return json::enumeration<PackVisibility>("PackVisibility",
                                           {{PackVisibility::private_pack, "private"}, {PackVisibility::shared, "shared"}});
}

struct StickerPack {
  Uuid id;
  Uuid owner_id;
  std::string title;
  PackVisibility visibility = PackVisibility::private_pack;
  bool company = false;
  std::string source;
  std::uint32_t sticker_count = 0;
  std::vector<Sticker> stickers;
  std::string created_at;
  std::string updated_at;
  friend bool operator==(const StickerPack&, const StickerPack&) = default;
};
constexpr auto json_record(json::Tag<StickerPack>) {
  using P = StickerPack;
  return json::record("StickerPack", json::required("id", &P::id), json::required("owner_id", &P::owner_id),
                      json::required("title", &P::title), json::required("visibility", &P::visibility),
                      json::required("company", &P::company), json::required("source", &P::source),
                      json::required("sticker_count", &P::sticker_count), json::required("stickers", &P::stickers),
                      json::required("created_at", &P::created_at), json::required("updated_at", &P::updated_at));
}

// GET v1/stickers/{id}: the pack is none when it is not shared with the user.
struct StickerInfo {
  Sticker sticker;
  std::optional<StickerPack> pack;
  friend bool operator==(const StickerInfo&, const StickerInfo&) = default;
};
constexpr auto json_record(json::Tag<StickerInfo>) {
  return json::record("StickerInfo", json::required("sticker", &StickerInfo::sticker),
                      json::optional("pack", &StickerInfo::pack));
}

// The user's own sticker list: the pack ids of the picker in order, and the packs.
struct MyStickers {
  std::vector<Uuid> picker;
  std::vector<StickerPack> packs;
  friend bool operator==(const MyStickers&, const MyStickers&) = default;
};
constexpr auto json_record(json::Tag<MyStickers>) {
  return json::record("MyStickers", json::required("picker", &MyStickers::picker),
                      json::required("packs", &MyStickers::packs));
}

}  // namespace murmelo::core
