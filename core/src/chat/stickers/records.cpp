/*
 * Converts sticker packs to and from JSON text through the shared json helpers, reading under the
 * stored rules.
 */
#include "chat/stickers/records.h"

namespace murmelo::core {

json::Result<StickerPack> read_sticker_pack_json(std::string_view text) {
  return json::read_text<StickerPack>(text, json::Rules::stored);
}

std::string write_sticker_pack_json(const StickerPack& pack) { return json::write_text(pack); }

}  // namespace murmelo::core
