#pragma once
// Reading and writing the sticker records (model/stickers.h) as text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "model/stickers.h"

namespace murmelo::core {

json::Result<StickerPack> read_sticker_pack_json(std::string_view text);
std::string write_sticker_pack_json(const StickerPack& pack);

}  // namespace murmelo::core
